// Which earlier bookings the booking route names as likely duplicates: the window, the
// largest Debit line, the amount text, the Debit total, the order and the cap, the company,
// and that the warning comes before validation and the closed period.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "journals_stack.h"
#include "support/chart_rows.h"

namespace brevanto::testing {
namespace {

// Books a history, lets a case alter the database, then books once more and compares the ids named
// in the duplicate warning with those expected. Each Case in the table is one run of the single
// test below. Expected matches are given as positions in the history, which the test turns into
// the ids the server handed out. The new booking is sent without force, because the warning is
// what is being tested.
struct Entry {
  std::string date;
  std::vector<BodyLine> lines;
  std::string company = "acme";
};

struct Case {
  const char* name;
  std::vector<Entry> history;
  std::vector<std::string> sql;  // run after the history is stored
  // Sent last, without force; an empty expected list means that no warning may come back.
  Entry booking;
  std::vector<std::size_t> expected;  // positions in the history (from 0), in reply order
};

BodyLine d(const char* account, const char* amount) { return {account, "Debit", amount}; }
BodyLine c(const char* account, const char* amount) { return {account, "Credit", amount}; }

// Matches come latest date first, and on the same date the one booked last comes first. In "only
// the three latest of five" that gives 16 March (2), 15 March (4) and then, of the two on 14
// March, position 3 before 1. In the unreadable case the stored debits add up to 100 + 0, equal to
// the new total; with the 7.00 intact they would be 107 and no match.
const Case kCases[] = {
    {"all credit lines search nothing", {{"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}}}, {},
     {"2024-03-15", {c("4000", "100.00"), c("1300", "100.00")}}, {}},
    {"zero debits search nothing", {{"2024-03-15", {d("4000", "0"), c("1300", "0")}}}, {},
     {"2024-03-15", {d("4000", "0"), c("1300", "0")}}, {}},
    {"three days either way, four not",
     {{"2024-03-12", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-18", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-11", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-19", {d("4000", "100.00"), c("1300", "100.00")}}},
     {},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}},
     {1, 0}},
    {"the later of equally large debit lines decides",
     {{"2024-03-15", {d("4000", "500.00"), d("4000", "500.00"), c("1300", "1000.00")}},
      {"2024-03-15", {d("4010", "500.00"), d("4020", "500.00"), c("1300", "1000.00")}}},
     {},
     {"2024-03-15", {d("4000", "500.00"), d("4010", "500.00"), c("1300", "1000.00")}},
     {1}},
    {"the amount is matched however it is written",
     {{"2024-03-15", {d("4000", "250.5"), c("1300", "250.5")}},
      {"2024-03-15", {d("4000", "250.50"), c("1300", "250.50")}}},
     {},
     {"2024-03-15", {d("4000", "2.505e2"), c("1300", "250.500")}},
     {1, 0}},
    {"a higher debit total is passed over",
     {{"2024-03-15", {d("4000", "100.00"), d("4010", "10.00"), c("1300", "110.00")}}},
     {},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}},
     {}},
    {"an unreadable stored debit counts as zero",
     {{"2024-03-15", {d("4000", "100.00"), d("4010", "7.00"), c("1300", "107.00")}}},
     {"UPDATE transaction_lines SET amount = 'abc' WHERE account_id = '4010'"},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}},
     {0}},
    {"only the three latest of five",
     {{"2024-03-13", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-14", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-16", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-14", {d("4000", "100.00"), c("1300", "100.00")}},
      {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}}},
     {},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}},
     {2, 4, 3}},
    {"other companies are never found",
     {{"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}, "beta"}},
     {},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}},
     {}},
    {"the warning comes before validation",
     {{"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}}},
     {},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "90.00")}},
     {0}},
    {"the warning comes before the closed period",
     {{"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}}},
     {"INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
      "status) VALUES ('acme', 2024, 3, 'maart', '2024-03-01', '2024-03-31', 'Closed')"},
     {"2024-03-15", {d("4000", "100.00"), c("1300", "100.00")}},
     {0}},
};

// boss also administers "beta", for the history booked there.
class DuplicatesTest : public JournalsStack, public ::testing::WithParamInterface<Case> {
 protected:
  DuplicatesTest() {
    join_group(db.storage, "boss", "beta", "Admin");
    add_accounts({"1300", "4000", "4010", "4020"});
    // The beta entry needs accounts and a journal of its own to be booked at all. Otherwise it
    // equals the new acme booking in date, accounts and amounts, so the company is what keeps it
    // out.
    add_chart(db.storage, "beta", {"1300", "4000"}, {"MEMO"});
  }
};

TEST_P(DuplicatesTest, NamesTheEarlierBookingsThatLookAlike) {
  const Case& c = GetParam();
  std::vector<std::int64_t> ids;
  for (const Entry& entry : c.history) {
    // The descriptions of old and new bookings differ, so a match cannot rest on them.
    Json body = booking(entry.date, entry.lines, "eerder");
    body["company_id"] = entry.company;
    // Ids are kept in history order, so ids[i] belongs to history[i].
    ids.push_back(book_created(body));
  }
  // This must follow the history: with March already closed, the earlier booking itself would be
  // refused.
  for (const std::string& sql : c.sql) storage::execute(*db.storage.acquire(), sql);
  const std::int64_t stored = count("SELECT COUNT(*) FROM transactions");

  const HttpResponse reply = book(booking(c.booking.date, c.booking.lines, "nieuw"));
  const Json answer = body_of(reply);
  if (c.expected.empty()) {
    // Only the absence of a warning is checked. Some of these bookings, such as the one with
    // credit lines only, are not valid, so success cannot be demanded here.
    EXPECT_NE(answer.value("status", ""), "duplicate_warning") << reply.body;
    return;
  }
  ASSERT_EQ(answer.value("status", ""), "duplicate_warning") << reply.body;
  std::vector<std::int64_t> expected;
  for (std::size_t i : c.expected) expected.push_back(ids[i]);
  std::vector<std::int64_t> found;
  for (const Json& candidate : answer["candidates"]) found.push_back(candidate["id"]);
  // Comparing whole vectors checks the order and the cap of three as well as which bookings were
  // found.
  EXPECT_EQ(found, expected);
  // A warning stores nothing, so the count is still the one taken before the request.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), stored);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "zero debits search
// nothing" becomes zero_debits_search_nothing. Two case names must not become equal this way. The
// cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, DuplicatesTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

}  // namespace
}  // namespace brevanto::testing
