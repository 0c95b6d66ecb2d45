// The sale of a margin good over HTTP: its four or five lines and the VAT on the margin, and
// the refusals after which the good is still in stock with nothing booked.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "margin_stack.h"

namespace brevanto::testing {
namespace {

// Sells margin goods through the HTTP routes and compares each reply with the good and the
// bookings read back afterwards. Both fixtures take their accounts, journals and request helpers
// from MarginStack, and a test that needs another setup changes it before it sells. The flow is to
// buy a good, sell it, then check either the booking or expect_untouched. That last check counts
// all of acme's transactions, so it fits a test only while acme has no booking yet. The race test
// has its own fixture because two threads there compete for one good.
class MarginSaleTest : public MarginStack {
 protected:
  // The good is in stock, its sale columns empty, and no sale was booked.
  void expect_untouched(const std::string& id) const {
    const Json g = good(id);
    EXPECT_EQ(g["status"], "in_stock");
    for (const char* column : {"sale_date", "sale_price", "sale_relation_id", "sale_transaction_id"}) {
      EXPECT_TRUE(g[column].is_null()) << column;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 0);
  }
};

// The margin contains its VAT: a sale of 121.00 on a purchase of 100.00 leaves 21.00, of which
// 21/121 is 3.64, so account 80000 gets 121.00 - 3.64 = 117.36. The last two lines move the
// purchase price from 30000 to 30100.
TEST_F(MarginSaleTest, TheSaleBooksTheMarginAndItsVat) {
  struct Case {
    std::string purchase, sale, margin, vat, lines;
    std::string stored_sale = "";  // the sale price as stored, in cents; empty: as sent
  };
  // A loss or a zero margin carries no VAT, so its line drops out and the later lines move up to 3
  // and 4. A margin of 0.01 has VAT that rounds to 0.00: the reply then says "0.00" instead of
  // "0", but the line is still left out. The price 1.21e2 is accepted and comes back as 121.00.
  const std::vector<Case> cases = {
      {"100.00", "121.00", "21.00", "3.64",
       "1 Debit 13000 121.00 | 2 Credit 80000 117.36 | 3 Credit 15030 3.64 | 4 Credit 30000 100.00 | "
       "5 Debit 30100 100.00"},
      {"100.00", "90.00", "-10.00", "0",
       "1 Debit 13000 90.00 | 2 Credit 80000 90.00 | 3 Credit 30000 100.00 | 4 Debit 30100 100.00"},
      {"80.00", "80.00", "0.00", "0",
       "1 Debit 13000 80.00 | 2 Credit 80000 80.00 | 3 Credit 30000 80.00 | 4 Debit 30100 80.00"},
      {"80.00", "80.01", "0.01", "0.00",
       "1 Debit 13000 80.01 | 2 Credit 80000 80.01 | 3 Credit 30000 80.00 | 4 Debit 30100 80.00"},
      {"100.00", "1.21e2", "21.00", "3.64",
       "1 Debit 13000 121.00 | 2 Credit 80000 117.36 | 3 Credit 15030 3.64 | 4 Credit 30000 100.00 | "
       "5 Debit 30100 100.00",
       "121.00"},
  };
  for (const Case& c : cases) {
    const std::string id = bought("2024-03-01", c.purchase);
    const HttpResponse reply = sell(id, "2024-03-15", c.sale);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::int64_t tx = body_of(reply)["transaction_id"];
    // The body is compared as text, which also fixes the order of the keys and the types: the
    // transaction id is a bare number, the amounts are strings.
    EXPECT_EQ(reply.body, R"({"status":"sold","id":")" + id + R"(","transaction_id":)" + std::to_string(tx) +
                              R"(,"margin":")" + c.margin + R"(","vat_on_margin":")" + c.vat + R"("})");
    EXPECT_EQ(lines_of(tx), c.lines) << c.sale;
    const Json g = good(id);
    EXPECT_EQ(g["status"], "sold");
    EXPECT_EQ(g["sale_price"], c.stored_sale.empty() ? c.sale : c.stored_sale);
    EXPECT_EQ(g["sale_date"], "2024-03-15");
    EXPECT_EQ(g["sale_transaction_id"], tx);
    EXPECT_EQ(g["margin"], c.margin);
  }
  // Transaction 1 is the sale of the first case, the one with a VAT line. Its period, 2024/3,
  // matches the sale date of 2024-03-15.
  EXPECT_EQ(text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number || ' ' || description "
                 "FROM transactions WHERE id = 1"),
            "VERKAE 2024/3 Verkoop margegoed: Kast");
  // The inner query sorts the lines before group_concat joins them. Five descriptions are expected
  // because this booking includes the VAT line.
  EXPECT_EQ(text("SELECT group_concat(description, ' | ') FROM (SELECT description FROM transaction_lines "
                 "WHERE transaction_id = 1 ORDER BY line_nr)"),
            "Verkoop margegoed: Kast | Verkoop margegoed: Kast | BTW marge: Kast | Uitboeken voorraad: Kast | "
            "Kostprijs margegoed: Kast");
}

// The sale date lies a month before the purchase date, and the sale is still accepted.
TEST_F(MarginSaleTest, TheBuyerJournalAndPaymentAccountAreTakenAsSent) {
  add_accounts({"10000"});
  const std::string id = bought("2024-03-01", "100.00");
  // A journal the company does not have is refused, and the good stays in stock.
  const HttpResponse refused = sell(id, "2024-02-01", "150.00", {{"journal_id", "XYZ"}, {"payment_account", "10000"}});
  EXPECT_EQ(refused.status, 400) << refused.body;
  // The error names journal_id as the setting because the journal came from the request body; a
  // journal taken from the company's settings is reported as sales_journal.
  EXPECT_EQ(error_of(refused),
            "error.margin.journal_missing / error.margin.journal_missing|setting=journal_id&journal_id=XYZ");
  expect_untouched(id);
  storage::execute(*db.storage.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                                          "VALUES ('acme', 'XYZ', 'XYZ', 'Sales')");
  const HttpResponse reply =
      sell(id, "2024-02-01", "150.00", {{"sale_relation_id", "nobody"}, {"journal_id", "XYZ"}, {"payment_account", "10000"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(text("SELECT journal_id FROM transactions"), "XYZ");
  // The relation belongs on the payment and sales lines alone. COALESCE is needed because joining
  // a NULL gives NULL in SQL, and group_concat would then skip the line. The query has no filter
  // on the transaction, so it relies on there being one booking.
  EXPECT_EQ(text("SELECT group_concat(account_id || ':' || COALESCE(relation_id, '-'), ' ') FROM (SELECT * FROM "
                 "transaction_lines ORDER BY line_nr)"),
            "10000:nobody 80000:nobody 15030:- 30000:- 30100:-");
  EXPECT_EQ(good(id)["sale_relation_id"], "nobody");
}

// Without a journal in the body the sale goes to the company's sales journal, which a refusal
// names after its setting.
TEST_F(MarginSaleTest, TheDefaultJournalIsTheCompanysSalesJournal) {
  // MarginStack has already added VERKAE, so this also shows that a configured journal that does
  // not exist is refused instead of being replaced by VERKAE.
  set_setting("acme", "sales_journal", "VRK");
  const std::string id = bought("2024-03-01", "100.00");
  const HttpResponse refused = sell(id, "2024-03-15", "121.00");
  EXPECT_EQ(error_of(refused),
            "error.margin.journal_missing / error.margin.journal_missing|setting=sales_journal&journal_id=VRK");
  expect_untouched(id);
  storage::execute(*db.storage.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                                          "VALUES ('acme', 'VRK', 'Verkoop', 'Sales')");
  const HttpResponse reply = sell(id, "2024-03-15", "121.00");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(text("SELECT journal_id FROM transactions"), "VRK");
}

TEST_F(MarginSaleTest, MissingAccountsAndWrongTypesAreNamedAndNothingChanges) {
  // Two accounts are removed so that the error has to list both at once, each as setting=account.
  storage::execute(*db.storage.acquire(),
                   "DELETE FROM ledger_accounts WHERE company_id = 'acme' AND id IN ('13000', '15030')");
  const std::string id = bought("2024-03-01", "100.00");
  const HttpResponse reply = sell(id, "2024-03-15", "121.00");
  EXPECT_EQ(reply.status, 400);
  const Json error = body_of(reply);
  EXPECT_EQ(error["error_key"], "error.margin.accounts_missing");
  EXPECT_EQ(error["error_params"], Json({{"accounts", "payment_account=13000,margin_vat_account=15030"}}));
  expect_untouched(id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals"), 0);

  // An account of the other type would put the sale beside the year's result.
  add_accounts({"13000", "15030"});
  // Account 15030 exists again by now, so the check for missing accounts passes and the type is
  // what stops the sale.
  set_setting("acme", "margin_sales_account", "15030");
  const HttpResponse wrong = sell(id, "2024-03-15", "121.00");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(body_of(wrong)["error_key"], "error.margin.account_wrong_type");
  EXPECT_EQ(body_of(wrong)["error_params"],
            Json({{"setting", "margin_sales_account"}, {"account_id", "15030"}, {"expected", "ProfitLoss"}}));
  expect_untouched(id);
}

TEST_F(MarginSaleTest, ASaleInAClosedPeriodLeavesTheGoodInStock) {
  close_period("acme", 2024, 3);
  // The good is bought in February, outside the closed month, so the refusal comes from the sale
  // date.
  const std::string id = bought("2024-02-01", "100.00");
  const HttpResponse reply = sell(id, "2024-03-15", "121.00");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(body_of(reply)["error_key"], "error.period_closed");
  expect_untouched(id);
}

TEST_F(MarginSaleTest, RefusalsNameTheCause) {
  const std::string id = bought("2024-03-01", "100.00");
  // These three calls fix the order of the checks. With a bad date and a bad price the date is
  // reported; with a bad price and an unknown good the price is; the unknown good gives its 404
  // once the rest is valid.
  EXPECT_EQ(error_of(sell(id, "2024-02-30", "x")), "error.margin.invalid_date / error.margin.invalid_date");
  EXPECT_EQ(error_of(sell("nope", "2024-03-02", "x")), "error.validation / Invalid sale_price");
  EXPECT_EQ(sell("nope", "2024-03-02", "5").status, 404);
  expect_untouched(id);

  ASSERT_EQ(sell(id, "2024-03-02", "120.00").status, 200);
  EXPECT_EQ(error_of(sell(id, "2024-03-03", "130.00")), "error.validation / Good is not in stock (status: sold)");
  EXPECT_EQ(good(id)["sale_price"], "120.00");

  const std::string gone = bought("2024-03-01", "100.00");
  ASSERT_EQ(write_off(gone).status, 200);
  EXPECT_EQ(error_of(sell(gone, "2024-03-03", "1")), "error.validation / Good is not in stock (status: written_off)");
  // The one transaction is the sale at 120.00: neither the refused sales nor the write-off added
  // another.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
}

TEST_F(MarginSaleTest, ASaleHeldByAHardRuleIsSoldButStaysOutOfTheBooks) {
  // VERKAE is the journal a sale uses when the body names none, so the rule catches the sale
  // below.
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERKAE"})", "hard");
  const std::string id = bought("2024-03-01", "100.00");
  const HttpResponse reply = sell(id, "2024-03-15", "121.00");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::int64_t tx = body_of(reply)["transaction_id"];
  EXPECT_EQ(good(id)["status"], "sold");
  // The transaction exists but is not posted, and one pending approval request points to it, while
  // the good already counts as sold.
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = " + std::to_string(tx)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending' AND transaction_id = " +
                  std::to_string(tx)),
            1);
}

class MarginSaleRaceTest : public MarginStack {
 protected:
  // The pool waits as long as the server's does.
  MarginSaleRaceTest() : MarginStack(storage::PoolOptions{}) {}
};

TEST_F(MarginSaleRaceTest, OfTwoSalesSentAtOnceExactlyOneSucceeds) {
  const std::string id = bought("2024-03-01", "100.00");
  // Both elements exist before the threads start, so each thread writes its own reply and no lock
  // is needed.
  std::vector<HttpResponse> replies(2);
  std::latch start(2);
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The other
    // captures are references, which stay valid because the threads are joined in this scope.
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = sell(id, "2024-03-15", i == 0 ? "121.00" : "150.00");
    });
  }
  for (std::thread& t : clients) t.join();

  // If neither sale succeeded, winner is 1 and the status check fails; if both did, winner is 0
  // and the check on the other reply's error fails.
  const int winner = replies[0].status == 200 ? 0 : 1;
  EXPECT_EQ(replies[winner].status, 200) << replies[winner].body;
  EXPECT_EQ(error_of(replies[1 - winner]), "error.validation / Good is not in stock (status: sold)");
  // The stored price must be the winner's, which shows that the losing sale did not overwrite it.
  EXPECT_EQ(good(id)["sale_price"], winner == 0 ? "121.00" : "150.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
}

}  // namespace
}  // namespace brevanto::testing
