// The accountant's dashboard over the companies a caller sees.

#include <gtest/gtest.h>

#include "companies_stack.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;

// Noon UTC keeps the local date on the given day in zones less than twelve hours from UTC, so the
// day counts below do not depend on where the tests run.
core::Timestamp dashboard_noon(int y, unsigned m, unsigned d) {
  return core::Timestamp(sys_days(std::chrono::year(y) / m / d) + hours(12));
}

// The tests write bookings and minutes straight into the tables, fix the clock where a date
// matters, and read everything back through the dashboard route.
class CompanyDashboard : public CompaniesStack {
 protected:
  Json dashboard(const HeaderList& headers = as("boss")) const {
    // The dashboard passes the company gate whatever company the query names.
    const HttpResponse reply = get("/api/v1/companies/dashboard?company_id=acme", headers);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // Only the company, the id and the review status vary, because the dashboard's review counts are
  // what these rows are for.
  void add_booking(const std::string& company, int id, const std::string& review_status) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, review_status) VALUES (?1, ?2, 'MEMO', 'x', 3, 2023, '2023-03-01', ?3)",
                     company, id, review_status);
  }
  void add_minutes(const std::string& company, const std::string& date, int minutes) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO time_entries (company_id, action, minutes, entry_date) VALUES (?1, 'boeken', ?2, ?3)",
                     company, minutes, date);
  }
};

TEST_F(CompanyDashboard, DaysToTheNextVatDeadline) {
  struct Case {
    core::Timestamp now;
    const char* as_of;
    int days;
  };
  // The deadlines seen here are the last days of the month after a quarter. From 15 February to 30
  // April is 13 + 31 + 30 = 74 days. On 30 April itself the answer is 0, and a day later it is 91,
  // to 31 July. 1 November counts across the new year to 31 January. 1 February 2024 gives 28 + 31
  // + 30 = 89, one more than in an ordinary year.
  const std::vector<Case> cases = {
      {dashboard_noon(2023, 2, 15), "2023-02-15", 74}, {dashboard_noon(2023, 4, 30), "2023-04-30", 0},
      {dashboard_noon(2023, 5, 1), "2023-05-01", 91},  {dashboard_noon(2023, 11, 1), "2023-11-01", 91},
      {dashboard_noon(2024, 2, 1), "2024-02-01", 89},  // leap year
  };
  core::FixedClock clock(cases.front().now);
  for (const Case& c : cases) {
    clock.set(c.now);
    const Json reply = dashboard();
    EXPECT_EQ(reply["as_of"], c.as_of);
    for (const Json& item : reply["items"]) EXPECT_EQ(item["vat_deadline_days"], c.days) << c.as_of;
  }
}

TEST_F(CompanyDashboard, ReviewCountsAndThisMonthsMinutes) {
  core::FixedClock clock(dashboard_noon(2023, 3, 15));
  // Runs on through both loops, so no two bookings share an id.
  int id = 0;
  for (const char* status : {"open", "open", "question", "approved"}) add_booking("acme", ++id, status);
  for (const char* status : {"approved", "approved"}) add_booking("beta", ++id, status);
  // The whole calendar month counts, also the days after the clock's 15 March: 30 + 15 = 45
  // minutes for "acme". February, and March of another year, are left out, which leaves "beta"
  // with 0.
  add_minutes("acme", "2023-02-28", 60);  // last month
  add_minutes("acme", "2023-03-01", 30);
  add_minutes("acme", "2023-03-31", 15);  // later this month
  add_minutes("beta", "2024-03-01", 45);  // the same month of another year
  // The moment is deliberately not a date: the dashboard must hand the stored text on unchanged.
  storage::execute(*db.storage.acquire(),
                   "UPDATE companies SET workflow_status = 'in_progress', workflow_status_at = 'gisteren', "
                   "workflow_note = 'bijna' WHERE id = 'acme'");

  const Json items = dashboard()["items"];
  ASSERT_EQ(items.size(), 3u);
  // From 15 March to 30 April is 16 + 30 = 46 days.
  EXPECT_EQ(items[0].dump(), R"({"id":"acme","name":"Acme BV","review":{"open":2,"question":1,"approved":1,"total":4},)"
                             R"("vat_deadline_days":46,"workflow_status":"in_progress","workflow_status_at":"gisteren",)"
                             R"("workflow_note":"bijna","minutes_this_month":45})");
  EXPECT_EQ(items[1].dump(), R"({"id":"beta","name":"Beta BV","review":{"open":0,"question":0,"approved":2,"total":2},)"
                             R"("vat_deadline_days":46,"workflow_status":"active","workflow_status_at":null,)"
                             R"("workflow_note":null,"minutes_this_month":0})");
  // A company without bookings gets zeros, not nulls or a missing member.
  EXPECT_EQ(items[2]["review"].dump(), R"({"open":0,"question":0,"approved":0,"total":0})");
}

TEST_F(CompanyDashboard, WhoSeesWhichCompanies) {
  add_company("s", "Als", true);       // a scenario
  add_company("kleine", "aardig BV");  // lower case sorts after upper case
  const auto ids = [&](const HeaderList& headers) {
    std::vector<std::string> out;
    // The reply is kept in a variable because the loop below runs over a part of it; a temporary
    // could be gone before the first item is read.
    const Json reply = dashboard(headers);
    for (const Json& item : reply["items"]) out.push_back(item["id"]);
    return out;
  };
  using Ids = std::vector<std::string>;
  // The order follows the names by character code: "aardig BV" comes last, though without regard
  // to case it would come first.
  EXPECT_EQ(ids(as("boss")), (Ids{"acme", "beta", "default", "kleine"})) << "no scenario, no system";
  EXPECT_EQ(ids(as("bea")), (Ids{"acme", "beta"}));
  EXPECT_EQ(ids(as("nora")), Ids{"default"});
  EXPECT_EQ(ids(as("otto")), Ids{"default"}) << "an Admin group of acme opens no other company";
  // The key gets a complete answer with an empty list, not an error. After start(true) the same
  // key lists the same four companies as boss.
  const Json by_key = dashboard(kAcmeKey);
  EXPECT_TRUE(by_key["items"].empty());
  EXPECT_TRUE(by_key["as_of"].is_string());
  start(true);
  EXPECT_EQ(ids(kAcmeKey), (Ids{"acme", "beta", "default", "kleine"}));
}

}  // namespace
}  // namespace brevanto::testing
