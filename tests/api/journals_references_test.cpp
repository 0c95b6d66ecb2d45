// Every road that books refuses a journal or an account the company does not have, naming
// them, and stores nothing: a line on an account outside the chart would stay in the journal
// but drop out of every report, which all join the chart.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

class BookingReferences : public JournalsStack {
 protected:
  BookingReferences() {
    add_accounts({"1000", "1300", "4000", "8000"});
    // The quick booking's journal of sales.
    storage::execute(*db.storage.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                                            "VALUES ('acme', 'VERKOOP', 'Verkoop', 'Sales')");
  }

  std::string stored() const {
    return std::to_string(count("SELECT COUNT(*) FROM transactions")) + " transactions, " +
           std::to_string(count("SELECT COUNT(*) FROM transaction_lines")) + " lines";
  }
};

TEST_F(BookingReferences, ABookingOnAnUnknownJournalOrAccountIsRefusedNamingThem) {
  struct Case {
    std::string name;
    std::string journal;
    std::vector<BodyLine> lines;
    std::string error_key;
    Json params;
  };
  const std::vector<Case> cases = {
      {"journal and accounts unknown", "NOPE", {{"NOACC1", "Debit", "121.00"}, {"NOACC2", "Credit", "121.00"}},
       "error.booking.journal_missing", {{"journal_id", "NOPE"}, {"accounts", "NOACC1,NOACC2"}}},
      {"journal unknown", "NOPE", {{"4000", "Debit", "121.00"}, {"1300", "Credit", "121.00"}},
       "error.booking.journal_missing", {{"journal_id", "NOPE"}}},
      {"an account unknown, named once", "MEMO",
       {{"NOACC1", "Debit", "100.00"}, {"4000", "Credit", "60.00"}, {"NOACC1", "Credit", "40.00"}},
       "error.booking.account_missing", {{"accounts", "NOACC1"}}},
      // The chart is the company's own: "default" has no 4000.
      {"an account of another company only", "MEMO", {{"4000", "Debit", "5"}, {"9999", "Credit", "5"}},
       "error.booking.account_missing", {{"accounts", "9999"}}},
  };
  for (const Case& c : cases) {
    Json body = booking("2024-03-15", c.lines);
    body["journal_id"] = c.journal;
    const HttpResponse reply = book(body, "force=true");
    EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body;
    EXPECT_EQ(body_of(reply).value("error_key", ""), c.error_key) << c.name;
    EXPECT_EQ(body_of(reply)["error_params"], c.params) << c.name;
  }
  EXPECT_EQ(stored(), "0 transactions, 0 lines");
  EXPECT_EQ(body_of(get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024"))["lines"], Json::array());
}

TEST_F(BookingReferences, EveryRoadThatBooksRefusesAnUnknownAccount) {
  const Json on_chart = booking("2024-03-15", {{"4000", "Debit", "50.00"}, {"1300", "Credit", "50.00"}});
  const std::int64_t booked = book_created(on_chart);
  const std::string before = stored();
  struct Case {
    std::string name;
    std::function<HttpResponse()> send_it;
    std::string outcome;  // the error key, or the text of a refused row or entry
  };
  Json changed = booking("2024-03-15", {{"NOACC", "Debit", "50.00"}, {"1300", "Credit", "50.00"}});
  changed["id"] = booked;
  const std::vector<Case> cases = {
      {"quick booking",
       [&] {
         return send("POST", "/api/v1/transactions/quick-book?company_id=acme",
                     {{"company_id", "acme"}, {"kind", "income"}, {"amount_inc_vat", "121.00"}, {"vat_rate", 0},
                      {"date", "2024-03-05"}, {"category_account_id", "NOACC"}, {"payment_account_id", "1000"}});
       },
       "error.booking.account_missing"},
      {"a change", [&] { return send("PUT", "/api/v1/transactions/update?company_id=acme", changed); },
       "error.booking.account_missing"},
      {"a batch row",
       [&] {
         return send("POST", "/api/v1/journals/book-batch?company_id=acme",
                     {{"company_id", "acme"},
                      {"items", {{{"date", "2024-03-01"}, {"journal_id", "MEMO"}, {"description", "rij"},
                                  {"expense_account_id", "NOACC"}, {"counter_account_id", "1000"},
                                  {"amount", "7.00"}}}}});
       },
       "Validation error: error.booking.account_missing|accounts=NOACC"},
      {"an imported entry in an unknown journal",
       [&] {
         return send("POST", "/api/v1/journals/import-entries?company_id=acme",
                     {{"company_id", "acme"},
                      {"entries", {{{"date", "2024-01-15"}, {"description", "memo"}, {"journal_id", "NOPE"},
                                    {"lines", {{{"account_id", "4000"}, {"debit", "10"}},
                                               {{"account_id", "1000"}, {"credit", "10"}}}}}}}});
       },
       "journal 'NOPE' does not exist"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = c.send_it();
    const Json answer = body_of(reply);
    std::string outcome = answer.value("error_key", "");
    if (reply.status == 200 && answer.contains("items")) outcome = answer["items"][0].value("error", "");
    if (reply.status == 200 && answer.contains("errors")) outcome = answer["errors"][0].value("message", "");
    EXPECT_EQ(outcome, c.outcome) << c.name << ": " << reply.body;
    EXPECT_EQ(stored(), before) << c.name;
  }
  EXPECT_EQ(text("SELECT group_concat(account_id) FROM (SELECT account_id FROM transaction_lines WHERE "
                 "transaction_id = " + std::to_string(booked) + " ORDER BY line_nr)"),
            "4000,1300");
}

}  // namespace
}  // namespace brevanto::testing
