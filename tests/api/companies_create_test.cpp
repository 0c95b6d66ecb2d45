// An administrator creates a company with the twelve periods of the current year.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "companies_stack.h"
#include "core/clock.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

using std::chrono::hours;
using std::chrono::sys_days;

// Noon UTC, so the local date is the same day in any zone within twelve hours of UTC.
core::Timestamp noon(int y, unsigned m, unsigned d) {
  return core::Timestamp(sys_days(std::chrono::year(y) / m / d) + hours(12));
}

// "<status> <error_key>" of an error reply, "200 <status member>" of a success.
std::string outcome_of(const HttpResponse& reply) {
  const Json body = body_of(reply);
  if (reply.status == 200) return "200 " + body.value("status", "");
  // An error body is either an object with an error_key or plain text. The plain text is kept
  // whole, as in the 422 case below, where the message itself is the outcome.
  return std::to_string(reply.status) + " " + (body.is_object() ? body.value("error_key", "") : reply.body);
}

// Holds what the creation tests share: the request and the queries on its result. The pool options
// are passed through so that a derived fixture can run the same tests' helpers with other waiting
// times.
class CompanyCreation : public CompaniesStack {
 protected:
  explicit CompanyCreation(storage::PoolOptions options = fast_pool_options()) : CompaniesStack(options) {}

  HttpResponse create(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/companies", body, headers);
  }
  // Counted before and after the refused requests, so a row left by any one of them shows,
  // whatever its id.
  std::int64_t companies() const { return count("SELECT COUNT(*) FROM companies"); }
  // "<n>:<start>..<end>" of the periods 1, 2 and 12 of the company's fiscal year 2023.
  std::string periods(const std::string& company) const {
    // The inner query puts the rows in order before they are joined. Three periods are enough to
    // show the first month, the step to the next and the end of the year. Without matching rows
    // group_concat gives null, hence the fallback to an empty string.
    return text("SELECT group_concat(period_number || ':' || start_date || '..' || end_date, ' ') FROM "
                "(SELECT * FROM fiscal_periods WHERE company_id = '" + company +
                "' AND fiscal_year = 2023 AND period_number IN (1, 2, 12) ORDER BY period_number)")
        .value_or("");
  }
};

TEST_F(CompanyCreation, RefusedBodiesAndCallers) {
  struct Case {
    Json body;
    HeaderList headers;
    std::string outcome;
  };
  // The reserved id is refused in any case and with blanks around it, so " System " counts as
  // "system". The last body, {"id":"nieuw"}, is 14 characters long, which is the column where the
  // parser misses the name.
  const std::vector<Case> cases = {
      {{{"id", "   "}, {"name", "Leeg"}}, as("boss"), "400 error.company.id_name_required"},
      {{{"id", "leeg"}, {"name", ""}}, as("boss"), "400 error.company.id_name_required"},
      {{{"id", "system"}, {"name", "S"}}, as("boss"), "400 error.company.reserved_system"},
      {{{"id", "SYSTEM"}, {"name", "S"}}, as("boss"), "400 error.company.reserved_system"},
      {{{"id", " System "}, {"name", "S"}}, as("boss"), "400 error.company.reserved_system"},
      {{{"id", "acme"}, {"name", "Dubbel"}}, as("boss"), "400 error.company.exists"},
      {{{"id", "nieuw"}, {"name", "Nieuw"}}, as("bea"), "403 error.access_denied"},
      // Administrator of "acme", but "admin.companies" counts only in "default".
      {{{"id", "nieuw"}, {"name", "Nieuw"}}, as("otto"), "403 error.access_denied"},
      {{{"id", "nieuw"}, {"name", "Nieuw"}}, kAcmeKey, "401 error.auth.invalid_session"},
      {{{"id", "nieuw"}}, as("boss"), "422 " + std::string("Failed to deserialize the JSON body into the target type: "
                                                           "missing field `name` at line 1 column 14")},
  };
  const std::int64_t before = companies();
  for (const Case& c : cases) {
    // Each request names "acme" in its query, so otto is refused even while asking in the company
    // he administers.
    EXPECT_EQ(outcome_of(send("POST", "/api/v1/companies?company_id=acme", c.body, c.headers)), c.outcome)
        << c.body.dump();
  }
  EXPECT_EQ(companies(), before);
}

TEST_F(CompanyCreation, CreatesTheCompanyWithTheIdAsSent) {
  // The body is an array here: the route also takes the values by position, id first and then
  // name.
  const HttpResponse reply = create(Json::array({"nieuw", "Nieuw BV "}));
  // The whole text is compared, so the order of the members counts too.
  EXPECT_EQ(reply.body, R"({"status":"created","id":"nieuw"})");
  // The blank at the end of the name is stored as sent. Country and status were not sent, so "NL"
  // and "active" are what a new company gets by default.
  EXPECT_EQ(text("SELECT name || '|' || country || '|' || workflow_status FROM companies WHERE id = 'nieuw'"),
            "Nieuw BV |NL|active");
  // An id with blanks around it would be another company than the same id without them.
  EXPECT_EQ(outcome_of(create(Json::array({" nieuw", "Nieuw BV"}))), "400 error.company.invalid_id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = ' nieuw'"), 0);
}

TEST_F(CompanyCreation, TwelvePeriodsFromTheStartMonthOfDefault) {
  // The fiscal year is taken from this date. A December start gives the year 2023 that begins on
  // 2023-12-01, although on 15 June that day is still to come: the calendar year counts, not the
  // fiscal year in which today falls.
  core::FixedClock clock(noon(2023, 6, 15));
  struct Case {
    const char* start_month;
    std::string periods;
  };
  const std::string january = "1:2023-01-01..2023-01-31 2:2023-02-01..2023-02-28 12:2023-12-01..2023-12-31";
  const std::string december = "1:2023-12-01..2023-12-31 2:2024-01-01..2024-01-31 12:2024-11-01..2024-11-30";
  // Numbers outside 1 to 12 move to the nearest end: "13" acts as December, "0" as January. Text
  // that is not a plain number also gives January, so " 4" with its blank does not mean April.
  const std::vector<Case> cases = {
      {"1", january}, {"12", december}, {"13", december}, {"0", january}, {"abc", january}, {" 4", january},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The start month is set on "default", not on the new company, which has no settings of its
    // own at this moment.
    set_setting("default", "fiscal_year_start_month", c.start_month);
    // A fresh id for each case, since a second creation of the same id would be refused.
    const std::string id = "p" + std::to_string(++n);
    ASSERT_EQ(create({{"id", id}, {"name", id}}).status, 200);
    EXPECT_EQ(periods(id), c.periods) << c.start_month;
    // The text above shows only three periods; this count covers all twelve, with their status and
    // description.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = '" + id +
                    "' AND fiscal_year = 2023 AND status = 'Open' AND description = 'Periode ' || period_number"),
              12)
        << c.start_month;
  }
}

TEST_F(CompanyCreation, AHardRuleHoldsTheCreationUntilItIsApproved) {
  add_company_rule("create", "hard");
  const Json reply = body_of(create({{"id", "held"}, {"name", "Held BV "}}));
  ASSERT_EQ(reply.value("status", ""), "pending_approval") << reply.dump();
  const std::string change = reply["pending_change_id"];
  // Compares the complete reply, so it may hold nothing besides the status and the id of the held
  // change.
  EXPECT_EQ(reply.dump(), Json({{"status", "pending_approval"}, {"pending_change_id", change}}).dump());
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'held'"), 0);
  // The change keeps the request as sent, including the blank after the name. It is read before
  // the next creation is held, while "default" has just this one change.
  EXPECT_EQ(text("SELECT payload_json FROM pending_changes WHERE company_id = 'default'"),
            R"({"id":"held","name":"Held BV "})");
  // A hard rule sees the duplicate before the existence check does.
  EXPECT_EQ(body_of(create({{"id", "acme"}, {"name", "Dubbel"}})).value("status", ""), "pending_approval");

  // boss asked for it, so another administrator decides.
  const std::string request = *text("SELECT id FROM approval_requests WHERE pending_change_id = '" + change + "'");
  // The same decision is sent twice: boss gets a 403 and nothing is created, then anna's approval
  // carries the creation out.
  const Json decision = {{"company_id", "default"}, {"id", request}, {"decision", "approve"}};
  EXPECT_EQ(outcome_of(send("POST", "/api/v1/approvals/decide?company_id=default", decision)),
            "403 error.approval.own_request");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'held'"), 0);
  // anna needs a session to call at all and the Admin group of "default" to decide, because the
  // change is held in that company.
  testing::add_user(db.storage, "anna");
  add_session(db.storage, "s-anna", "anna");
  join_group(db.storage, "anna", "default", "Admin");
  const HttpResponse decided = send("POST", "/api/v1/approvals/decide?company_id=default", decision, as("anna"));
  ASSERT_EQ(decided.status, 200) << decided.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'held'"), 12)
      << "an approved creation opens the year as a direct one does";
  // Group ids are matched together with their company, so the Admin group found is that of "held"
  // itself. The member looked for is boss, who asked, not anna, who approved.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
                  "g.id = ug.group_id WHERE ug.company_id = 'held' AND ug.user_id = 'boss' AND g.name = 'Admin'"),
            1)
      << "the one who asked administers it";
}

TEST_F(CompanyCreation, AFailedPeriodLeavesNoCompany) {
  // Refuses one period part way through the twelve. The error has to undo the company and the
  // periods already written with it, so the creation must be one transaction.
  db.storage.acquire()->exec(
      "CREATE TRIGGER no_period_7 BEFORE INSERT ON fiscal_periods WHEN NEW.period_number = 7 "
      "BEGIN SELECT RAISE(ABORT, 'period 7 refused'); END");
  EXPECT_EQ(outcome_of(create({{"id", "half"}, {"name", "Half BV"}})), "500 error.storage");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'half'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'half'"), 0);
}

TEST_F(CompanyCreation, AFailingGateLetsNothingThrough) {
  add_company_rule("any", "soft");
  // With a rule in force the creation needs to record a change, and this trigger makes that fail.
  // The request must then end in an error, not go on as if there were no rule.
  db.storage.acquire()->exec(
      "CREATE TRIGGER no_changes BEFORE INSERT ON pending_changes BEGIN SELECT RAISE(ABORT, 'full'); END");
  EXPECT_EQ(outcome_of(create({{"id", "gated"}, {"name", "Gated BV"}})), "500 error.storage");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'gated'"), 0);
}

class ConcurrentCreation : public CompanyCreation {
 protected:
  ConcurrentCreation() : CompanyCreation(storage::PoolOptions{}) {}  // the server's own waits
};

TEST_F(ConcurrentCreation, OfTwoCreationsOfOneIdOneIsRefused) {
  // Each thread waits until the other has arrived too, so that the two requests overlap as far as
  // possible.
  std::latch ready(2);
  // Sized before the threads start: each one writes only its own element, so no lock is needed and
  // the vector never moves.
  std::vector<std::string> outcomes(2);
  {
    // The inner block makes the threads join when this vector is destroyed, so both outcomes are
    // complete before they are sorted.
    std::vector<std::jthread> clients;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      // The index is captured by value because the loop goes on changing it while the thread runs.
      clients.emplace_back([&, i] {
        ready.arrive_and_wait();
        outcomes[i] = outcome_of(create({{"id", "samen"}, {"name", "Samen " + std::to_string(i)}}));
      });
    }
  }
  // Either request may win. Sorting puts "200 created" before "400 error.company.exists" whichever
  // thread got which.
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"200 created", "400 error.company.exists"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'samen'"), 1);
  // Twelve, not twenty-four: the refused request has added no periods to the winner's company.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'samen'"), 12);
}

}  // namespace
}  // namespace brevanto::testing
