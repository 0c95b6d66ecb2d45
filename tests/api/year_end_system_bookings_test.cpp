// The bookings the system makes from its settings (the year close, depreciation, the
// revaluation of foreign-currency items, the margin sale, the partners' capital corrections)
// book only onto accounts the chart has, of the type the booking needs. Each refuses, naming
// the setting and the account, and writes nothing while its account is missing; each books
// once the account is there. The year-end checklist shows the close's finding beforehand.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "annual_report_stack.h"

namespace brevanto::testing {
namespace {

// Sends the booking routes of company "acme" their requests while the test itself decides which
// accounts and journals exist, by writing them straight into the database. written() sums up the
// tables in one string, taken before a refused request and compared after it. The first test walks
// a table of cases over one shared database, so later cases lean on accounts and journals that
// earlier ones left behind. The second has the accounts in place but of the wrong type, and the
// third holds the checklist's last step beside what the close then answers.
class SystemBookings : public AnnualReportStack {
 protected:
  // OR IGNORE leaves an account that is already there as it is, type included: asking for "1000"
  // twice does no harm, but a second call can't change a Balance account into a ProfitLoss one.
  // The id serves as the description too.
  void account(const std::string& id, const std::string& type) const {
    storage::execute(*db.storage.acquire(),
                     "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('acme', ?1, ?1, ?2)",
                     id, type);
  }
  void journal(const std::string& id) const {
    storage::execute(*db.storage.acquire(),
                     "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                     "VALUES ('acme', ?1, ?1, 'Memorial')",
                     id);
  }
  // The keys of `more` are laid over the top level of the booking and replace those of the same
  // name.
  void entry(const std::string& date, const std::vector<BodyLine>& lines, Json more = Json::object()) {
    Json body = booking(date, lines);
    for (const auto& [key, value] : more.items()) body[key] = value;
    book_created(body);
  }
  // A null body, which is the default, sends the request with no body at all; the closes and the
  // revaluation go that way, with what they need in the query.
  HttpResponse post(const std::string& target, const Json& body = nullptr) const {
    if (body.is_null()) return client().send("POST", target, as("boss"));
    return send("POST", target, body);
  }
  // `query` is appended behind company_id as it stands, so it must bring its own leading "&".
  HttpResponse close(int year, const std::string& query = "") const {
    return post("/api/v1/yearend/" + std::to_string(year) + "/close?company_id=acme" + query);
  }
  // What a refused booking must leave as it was.
  std::string written() const {
    // The transaction count has to stay in front: the first test reads it back out of this string
    // with std::stoll, which stops at the first character that is no digit, so "12 transactions,
    // ..." gives 12.
    return std::to_string(count("SELECT COUNT(*) FROM transactions")) + " transactions, " +
           std::to_string(count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'")) + " closed periods, " +
           std::to_string(count("SELECT COUNT(*) FROM fiscal_periods")) + " periods, " +
           std::to_string(count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'fiscal_year'")) + " closes, " +
           std::to_string(count("SELECT COUNT(*) FROM margin_goods WHERE status = 'in_stock'")) + " goods in stock";
  }
};

TEST_F(SystemBookings, EachRefusesNamingItsSettingUntilTheAccountExists) {
  // The steps are functions because they must run in turn: params may need an id that prepare has
  // only just stored, and run is called twice, before and after add_missing.
  struct Case {
    std::string name;
    std::function<void()> prepare;  // everything the booking needs but the missing account
    std::function<HttpResponse()> run;
    std::string error_key;
    std::function<Json()> params;
    std::function<void()> add_missing;
  };
  // Filled by a case's prepare and read by its run or params through captures by reference, so
  // they are declared ahead of the table.
  std::string asset_id;
  std::string good_id;
  std::string partner_id;
  // The order counts. Accounts 1000, 8000, 99997 and 99998 come from the first case, so the second
  // close can stumble only over the 0999 of its query and the third only over the journal. Each
  // close also takes a year of its own: 2023, 2030 and 2031.
  const std::vector<Case> cases = {
      {"year close, result account",
       [&] {
         account("1000", "Balance");
         account("8000", "ProfitLoss");
         account("99997", "Balance");
         entry("2023-05-01", {{"1000", "Debit", "50.00"}, {"8000", "Credit", "50.00"}});
       },
       // 2023: the cases below book into 2024, which a close would shut for good.
       [&] { return close(2023); }, "error.yearend.account_missing",
       [] { return Json({{"setting", "result_account"}, {"account_id", "99998"}}); },
       [&] { account("99998", "Balance"); }},
      {"year close, equity account named in the query",
       [&] { entry("2030-05-01", {{"1000", "Debit", "10.00"}, {"8000", "Credit", "10.00"}}); },
       [&] { return close(2030, "&capital_account_id=0999"); }, "error.yearend.account_missing",
       [] { return Json({{"setting", "capital_account_id"}, {"account_id", "0999"}}); },
       [&] { account("0999", "Balance"); }},
      {"year close, memo journal",
       [&] { set_setting("acme", "memo_journal", "JAAR"); },
       [&] { return close(2031); }, "error.yearend.journal_missing",
       [] { return Json({{"setting", "memo_journal"}, {"journal_id", "JAAR"}}); },
       [&] { journal("JAAR"); }},
      {"depreciation, expense account of the settings",
       [&] {
         // The case before left this setting on JAAR. With the journal back on MEMO and 00400
         // there for the accumulated depreciation, the expense account is the one thing missing;
         // the laptop names no accounts of its own, so those of the settings apply.
         set_setting("acme", "memo_journal", "MEMO");
         account("00400", "Balance");
         asset("Laptop", "2024-01-10", "1200.00");
       },
       [&] { return post_depreciation(2024); }, "error.depreciation.account_missing",
       [] { return Json({{"setting", "depreciation_expense_account"}, {"account_id", "44400"}}); },
       [&] { account("44400", "ProfitLoss"); }},
      {"depreciation, an asset's own accumulated account",
       [&] { asset_id = asset("Bus", "2025-01-10", "6000.00", {{"accumulated_depreciation_account_id", "0410"}}); },
       [&] { return post_depreciation(2025); }, "error.depreciation.account_missing",
       [&] {
         // The account belongs to the asset and not to the settings, so the error also carries the
         // asset's id, which is known only once prepare has run.
         return Json({{"setting", "accumulated_depreciation_account_id"}, {"account_id", "0410"}, {"asset_id", asset_id}});
       },
       [&] { account("0410", "Balance"); }},
      {"revaluation, gain account",
       [&] {
         account("1300", "Balance");
         // 1000 dollars booked at 0.92 stand at 920.00 in euros; at the month-end rate of 0.95
         // they are worth 950.00. The difference of 30.00 is a gain, which is why the gain account
         // is the one asked for.
         Json body = booking("2026-03-05", {{"1300", "Debit", "1000"}, {"8000", "Credit", "1000"}});
         body["lines"][0]["invoice_ref"] = "F1";
         body["currency"] = "USD";
         body["exchange_rate"] = "0.92";
         book_created(body);
         add_rate("USD", "EUR", "0.95", "2026-03-31");
       },
       [&] { return post("/api/v1/currency/revalue/apply?company_id=acme&year=2026&period=3"); },
       "error.revaluation.account_missing",
       [] { return Json({{"setting", "fx_gain_account"}, {"account_id", "80090"}}); },
       [&] { account("80090", "ProfitLoss"); }},
      {"margin sale, VAT account",
       [&] {
         // Everything the sale needs except the VAT account, so that the error lists that one
         // alone. The good is bought for 100.00 and sold for 121.00, which leaves a margin of
         // 21.00.
         account("13000", "Balance");
         account("80000", "ProfitLoss");
         account("30000", "Balance");
         account("30100", "ProfitLoss");
         journal("VERKAE");
         const HttpResponse good =
             post("/api/v1/margin/goods?company_id=acme", {{"company_id", "acme"}, {"description", "Kast"},
                                                            {"purchase_date", "2024-03-01"}, {"purchase_price", "100.00"}});
         ASSERT_EQ(good.status, 200) << good.body;
         good_id = body_of(good)["id"];
       },
       [&] {
         return post("/api/v1/margin/goods/sell?company_id=acme", {{"company_id", "acme"}, {"good_id", good_id},
                                                                    {"sale_date", "2024-03-15"}, {"sale_price", "121.00"}});
       },
       "error.margin.accounts_missing", [] { return Json({{"accounts", "margin_vat_account=15030"}}); },
       [&] { account("15030", "Balance"); }},
      {"capital correction, offset account",
       [&] {
         // The partner's own capital account exists; only the offset account named in the request
         // is missing.
         account("0900", "Balance");
         const HttpResponse partner =
             post("/api/v1/annual-report/stakeholders?company_id=acme",
                  {{"company_id", "acme"}, {"name", "Anna"}, {"capital_account_id", "0900"}});
         ASSERT_EQ(partner.status, 200) << partner.body;
         partner_id = body_of(partner)["id"];
       },
       [&] {
         return post("/api/v1/annual-report/capital-mutations/book-correction?company_id=acme",
                     {{"company_id", "acme"}, {"fiscal_year", 2024}, {"stakeholder_id", partner_id},
                      {"target_opening_balance", "1000.00"}, {"offset_account_id", "0990"}});
       },
       "error.capital.account_missing",
       [] { return Json({{"setting", "offset_account_id"}, {"account_id", "0990"}}); },
       [&] { account("0990", "Balance"); }},
      {"stock mutation, cost of sales account",
       [&] { account("3000", "Balance"); },
       [&] {
         return post("/api/v1/annual-report/capital-mutations/book-voorraadmutation?company_id=acme",
                     {{"company_id", "acme"}, {"fiscal_year", 2024}, {"voorraad_account_id", "3000"},
                      {"kostprijs_account_id", "7000"}, {"mutation_amount", "250.00"}});
       },
       "error.capital.account_missing",
       [] { return Json({{"setting", "kostprijs_account_id"}, {"account_id", "7000"}}); },
       [&] { account("7000", "ProfitLoss"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Taken after prepare, whose own bookings would otherwise look like something the refused
    // request had written.
    const std::string before = written();
    const HttpResponse refused = c.run();
    EXPECT_EQ(refused.status, 400) << refused.body;
    const Json error = body_of(refused);
    EXPECT_EQ(error.value("error_key", ""), c.error_key) << refused.body;
    EXPECT_EQ(error["error_params"], c.params()) << refused.body;
    EXPECT_EQ(written(), before);

    c.add_missing();
    // The very same request again: the added account is all that has changed since the refusal.
    const HttpResponse booked = c.run();
    EXPECT_EQ(booked.status, 200) << booked.body;
    EXPECT_GT(count("SELECT COUNT(*) FROM transactions"), std::stoll(before)) << booked.body;
  }
}

TEST_F(SystemBookings, AnAccountOfTheWrongTypeIsRefusedToo) {
  // All accounts exist here, so a refusal can only come from a type: 8999 is ProfitLoss but will
  // be named as equity, and 0440 is Balance but will be an asset's expense account.
  for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
           {"1000", "Balance"}, {"8000", "ProfitLoss"}, {"99998", "Balance"}, {"8999", "ProfitLoss"},
           {"00400", "Balance"}, {"0440", "Balance"}}) {
    account(id, type);
  }
  entry("2024-05-01", {{"1000", "Debit", "50.00"}, {"8000", "Credit", "50.00"}});
  asset("Laptop", "2024-01-10", "1200.00", {{"expense_account_id", "0440"}});
  // The requests are sent while the table of cases below is being filled, so this has to be taken
  // before it; the comparison at the end covers both refusals at once.
  const std::string before = written();
  struct Case {
    std::string name;
    HttpResponse reply;
    std::string error_key;
    Json params;
  };
  // The depreciation error names expense_account_id, the asset's own field, because the laptop was
  // given its account directly. There is one asset, so the plain SELECT finds its id.
  const std::vector<Case> cases = {
      {"equity account of profit and loss", close(2024, "&capital_account_id=8999"), "error.yearend.account_wrong_type",
       {{"setting", "capital_account_id"}, {"account_id", "8999"}, {"expected", "Balance"}}},
      {"depreciation onto a balance account", post_depreciation(2024), "error.depreciation.account_wrong_type",
       {{"setting", "expense_account_id"},
        {"account_id", "0440"},
        {"expected", "ProfitLoss"},
        {"asset_id", text("SELECT id FROM fixed_assets").value_or("")}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, 400) << c.name << ": " << c.reply.body;
    EXPECT_EQ(body_of(c.reply).value("error_key", ""), c.error_key) << c.name;
    EXPECT_EQ(body_of(c.reply)["error_params"], c.params) << c.name;
  }
  EXPECT_EQ(written(), before);
}

TEST_F(SystemBookings, TheChecklistShowsWhatWouldRefuseTheClose) {
  // Fetches the checklist anew at each call and returns its last step, which must be the one about
  // the accounts of the year close.
  const auto live = [&] {
    const HttpResponse reply = get("/api/v1/yearend/2024/checklist?company_id=acme");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json steps = body_of(reply)["steps"];
    return steps.back();
  };
  // With the result account there and 99997 not, exactly one finding is left to compare.
  account("99998", "Balance");
  Json step = live();
  EXPECT_EQ(step["key"], "year_close_accounts");
  EXPECT_EQ(step["auto_status"], false);
  step["auto_detail"].erase("setup_findings");  // the other roads' settings, not the close's
  EXPECT_EQ(step["auto_detail"].dump(),
            Json({{"result_account", "99998"},
                  {"capital_account", "99997"},
                  {"memo_journal", "MEMO"},
                  {"findings", {{{"error", "error.yearend.account_missing"},
                                 {"params", {{"setting", "capital_account"}, {"account_id", "99997"}}}}}},
                  {"unbalanced_transactions", Json::array()}})
                .dump());
  // What the close answers is the first finding.
  const HttpResponse refused = close(2024);
  EXPECT_EQ(body_of(refused)["error_params"], step["auto_detail"]["findings"][0]["params"]);

  // The last thing in the way: the step turns true, its findings are empty, and the close that was
  // refused above goes through.
  account("99997", "Balance");
  step = live();
  EXPECT_EQ(step["auto_status"], true);
  EXPECT_EQ(step["auto_detail"]["findings"], Json::array());
  EXPECT_EQ(close(2024).status, 200);
}

}  // namespace
}  // namespace brevanto::testing
