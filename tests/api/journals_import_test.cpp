// Importing prepared journal entries over HTTP: every refusal of the test phase in its
// order with nothing stored, the bookings a clean batch makes, and postings that fail one
// entry at a time.

#include <gtest/gtest.h>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// Builds import batches as JSON, posts them for company acme and compares the whole reply, then
// looks in the tables for what was stored. The helpers nest: line() makes one posting, leaving out
// a side that is not given, entry() wraps lines with a date and description, and simple() makes a
// balanced pair. An import runs in two phases: any error in the test phase stops the whole batch,
// while a failure during posting costs only the entry concerned.
Json line(const std::string& account, const std::optional<std::string>& debit,
          const std::optional<std::string>& credit = std::nullopt) {
  Json out = {{"account_id", account}};
  if (debit) out["debit"] = *debit;
  if (credit) out["credit"] = *credit;
  return out;
}

Json entry(const std::string& date, Json lines, const std::string& description = "memo") {
  return {{"date", date}, {"description", description}, {"lines", std::move(lines)}};
}

// A balanced entry of amount from 4000 to 1000.
Json simple(const std::string& date, const std::string& amount = "10") {
  return entry(date, Json::array({line("4000", amount), line("1000", std::nullopt, amount)}));
}

class ImportTest : public JournalsStack {
 protected:
  ImportTest() { add_accounts({"1000", "1300", "4000", "8000"}); }

  // Refused batches are answered with 200 too, so the outcome has to be read from the status field
  // in the returned body.
  Json import(const Json& entries) const {
    const HttpResponse reply = send("POST", "/api/v1/journals/import-entries?company_id=acme",
                                    {{"company_id", "acme"}, {"entries", entries}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions"); }
};

TEST_F(ImportTest, EveryRefusalIsListedInOrderAndNothingIsStored) {
  // Several entries carry more than one fault to show which is reported. Entry 0 has a bad date
  // and a blank account, and entry 2 a bad date and no lines; both report the date alone. Entry 1
  // balances, 10 against 4 + 6, so its unknown account is its only fault, and entry 6 is faultless
  // but must not be stored either.
  const Json entries = Json::array({
      entry("2024/01/15", Json::array({line(" ", "1")})),
      entry("2024-01-15", Json::array({line("9999", "10"), line("9999", std::nullopt, "4"),
                                       line("1000", std::nullopt, "6")})),
      entry("2024-01", Json::array()),
      entry("2024-01-15", Json::array({line(" ", "1"), line("1000", ""), line("1000", std::nullopt),
                                       line("1000", "10", "5"), line("1000", std::nullopt, "abc")})),
      entry("2024-01-15", Json::array({line("4000", "100.00"), line("1000", std::nullopt, "90")})),
      entry("2024-01-15", Json::array()),
      simple("2024-01-16"),
  });
  const Json reply = import(entries);
  // Unknown accounts are looked up after all entries have had their other checks, which is why
  // entry 1 comes last, once for each line using 9999. Parsing and dumping the expected text
  // removes its line breaks and turns the escape into the character itself, so both sides can be
  // compared as strings.
  EXPECT_EQ(reply.dump(), Json::parse(R"({"status":"validation_error","errors":[
      {"entry_index":0,"message":"invalid date '2024/01/15': input contains invalid characters"},
      {"entry_index":2,"message":"invalid date '2024-01': premature end of input"},
      {"entry_index":3,"line_index":0,"message":"account_id required"},
      {"entry_index":3,"line_index":1,"message":"invalid debit '': Invalid decimal: empty"},
      {"entry_index":3,"line_index":2,"message":"exactly one of debit/credit must be positive"},
      {"entry_index":3,"line_index":3,"message":"exactly one of debit/credit must be positive"},
      {"entry_index":3,"line_index":4,"message":"invalid credit 'abc': Invalid decimal: unknown character"},
      {"entry_index":4,"message":"entry does not balance: debit 100.00 \u2260 credit 90"},
      {"entry_index":5,"message":"entry has no lines"},
      {"entry_index":1,"line_index":0,"message":"account '9999' does not exist"},
      {"entry_index":1,"line_index":1,"message":"account '9999' does not exist"}]})")
                              .dump());
  EXPECT_EQ(transactions(), 0);

  // An empty batch is an error as well, reported under index 0 although there is no such entry.
  EXPECT_EQ(import(Json::array()).dump(),
            R"({"status":"validation_error","errors":[{"entry_index":0,"message":"no entries provided"}]})");
}

TEST_F(ImportTest, ACleanBatchIsBookedEntryByEntry) {
  // The negative credit does not count as a second side, so this line is a debit of 100. The
  // spaces around the account are trimmed, unlike those around a journal.
  Json first = entry("2024-07-15", Json::array({line(" 8000 ", "100", "-20"), line("1300", std::nullopt, "100.0")}),
                     "Verkoop juli");
  // A blank line description falls back to that of the entry, "Verkoop juli" in the check below.
  first["lines"][0]["description"] = " ";
  first["lines"][1]["description"] = "Debiteur";
  first["lines"][1]["invoice_ref"] = "F-7";
  // The journal is taken as sent, spaces and all.
  storage::execute(*db.storage.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                                          "VALUES ('acme', ' VERK ', 'Verkoop', 'Sales')");
  // The two sides are written differently, 1.0 and 1.00, but balance because they are compared by
  // value.
  Json second = simple("2024-07-16", "1.0");
  second["lines"][1]["credit"] = "1.00";
  second["journal_id"] = " VERK ";
  Json third = simple("2024-07-17");
  // A journal of nothing but spaces counts as none given, and the entry goes to MEMO.
  third["journal_id"] = "  ";
  const Json reply = import(Json::array({first, second, third}));
  EXPECT_EQ(reply.dump(), R"({"status":"created","count":3,"ids":[1,2,3]})");

  // The inner query fixes the order in which group_concat joins the rows. The spaces inside " VERK
  // " remain visible next to the joining space.
  EXPECT_EQ(text("SELECT group_concat(journal_id || '|' || fiscal_year || '/' || period_number, ' ') FROM "
                 "(SELECT * FROM transactions ORDER BY id)"),
            "MEMO|2024/7  VERK |2024/7 MEMO|2024/7");
  // Amounts sent as "100" and "100.0" are both stored with two decimals, and a missing invoice_ref
  // is stored as NULL, shown here as a dash.
  EXPECT_EQ(text("SELECT group_concat(line_nr || debit_credit || account_id || ':' || amount || ':' || description "
                 "|| ':' || ifnull(invoice_ref, '-'), ' ') FROM (SELECT * FROM transaction_lines WHERE "
                 "transaction_id = 1 ORDER BY line_nr)"),
            "1Debit8000:100.00:Verkoop juli:- 2Credit1300:100.00:Debiteur:F-7");
}

TEST_F(ImportTest, FailedPostingsAreReportedAndTheOthersStayBooked) {
  close_period("acme", 2024, 7);
  // Only the middle entry falls in the closed July. The entries around it are booked as 1 and 2,
  // so the refused one uses up no number, and entry_index still counts from the batch as sent.
  const Json reply = import(Json::array({simple("2024-06-30"), simple("2024-07-01"), simple("2024-08-01")}));
  EXPECT_EQ(reply.dump(), R"({"status":"partial_success","ids":[1,2],"errors":[{"entry_index":1,)"
                          R"("message":"Period 7 of year 2024 is closed - no mutations allowed"}]})");
  // With no entry booked at all the status is still partial_success, so a caller has to look at
  // ids.
  EXPECT_EQ(import(Json::array({simple("2024-07-02")})).dump(),
            R"({"status":"partial_success","ids":[],"errors":[{"entry_index":0,)"
            R"("message":"Period 7 of year 2024 is closed - no mutations allowed"}]})");

  // An entry whose approval gate fails is not stored, and its error names no database detail.
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");
  // Without this table the approval gate that the hard rule calls for cannot do its work, which
  // makes the posting fail on a database error.
  storage::execute(*db.storage.acquire(), "DROP TABLE approval_requests");
  Json held = simple("2024-08-02", "99");
  held["journal_id"] = "VERK";
  // The entry after the failed one is still booked and receives 3, the next number in line.
  EXPECT_EQ(import(Json::array({held, simple("2024-08-03")})).dump(),
            R"({"status":"partial_success","ids":[3],"errors":[{"entry_index":0,)"
            R"("message":")" "Internal storage error \u2014 see server logs" R"("}]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'VERK'"), 0);
}

TEST_F(ImportTest, AccountsBeyondTheStatementParameterLimitAreTestedInOneQuery) {
  constexpr int kAccounts = 33000;  // more than one statement takes as parameters
  Json lines = Json::array();
  for (int i = 0; i < kAccounts; ++i) lines.push_back(line("A" + std::to_string(i), "1"));
  // One credit of 33000 balances the 33000 debits of 1. Without it the entry would be refused for
  // its balance before any account was looked up.
  lines.push_back(line("1000", std::nullopt, std::to_string(kAccounts)));
  const Json reply = import(Json::array({entry("2024-01-15", lines)}));
  EXPECT_EQ(reply["status"], "validation_error");
  // One error for each unknown account and none for 1000, which exists.
  ASSERT_EQ(reply["errors"].size(), static_cast<std::size_t>(kAccounts));
  // The last error belongs to A32999, so the errors keep the order of the lines even with this
  // many accounts.
  EXPECT_EQ(reply["errors"][kAccounts - 1]["message"], "account 'A" + std::to_string(kAccounts - 1) + "' does not exist");
  EXPECT_EQ(transactions(), 0);
}

}  // namespace
}  // namespace brevanto::testing
