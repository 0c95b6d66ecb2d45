// A built-in chart as an accounting office's new client meets it: a company made through the
// route, the chart applied, nothing set by hand, boss its one administrator. Then a year on
// every road that books: quick bookings with the chart's own VAT codes, a bank statement booked
// with its own proposals, a margin good bought and sold where the chart keeps stock, the
// year's depreciation, a received e-invoice booked as drafted, the ICP listing and the year
// close. Every road answers 2xx, the year's trial balance balances, and applying the chart
// again changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "app/seeds.h"
#include "bank_stack.h"
#include "core/file.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// One row drives one pass of the test. The id names the template and, with "k-" in front, the
// company made for it. The other two fields choose what is expected: stock decides whether a
// margin sale must succeed or be refused, and eu_sales decides whether an EU sale is booked at all
// and which of the two ICP totals must then hold it.
struct Chart {
  std::string id;
  bool stock;            // it can hold margin goods
  const char* eu_sales;  // how the ICP listing reports its EU revenue account; none without one
};

// The two expectations are independent: "groothandel" has both a stock and an EU revenue account,
// "verhuur" and "zorg" have neither.
const Chart kCharts[] = {
    {"algemeen", false, "goods"},      {"bouw", true, nullptr},        {"creatief", false, "services"},
    {"detailhandel", true, nullptr},   {"groothandel", true, "goods"}, {"horeca", true, nullptr},
    {"transport", false, "services"},  {"verhuur", false, nullptr},    {"zorg", false, nullptr},
    {"zzp-dienst", false, "services"},
};

// The installation as the server starts it, with its default settings.
class ChartRoads : public JournalsStack {
 protected:
  // The settings are seeded once, before the first company exists, and serve all the companies
  // that the loop creates on this one fixture.
  ChartRoads() { app::seed_default_settings(db.storage); }

  // Set by start() and read by nearly every helper below, so start() has to run first. Each pass
  // overwrites all three fields, which moves the helpers on to the next chart's company.
  std::string company;
  Json chart;  // the template, as the catalogue answers it
  Json codes;  // the company's VAT codes

  // The order matters: the company must exist before the chart is applied to it, and the VAT codes
  // are read after the apply because they are the company's own rows, not the template's.
  void start(const std::string& template_id) {
    company = "k-" + template_id;
    create_company_as_boss(client(), company, "Klant " + template_id);
    Json applied = ok(apply(template_id), "apply");
    // Nothing skipped means that the new company held none of the chart's accounts beforehand, so
    // the accounts the roads use come from this apply.
    EXPECT_EQ(applied["result"]["accounts_skipped_existing"], 0);
    chart = ok(get("/api/v1/coa-templates/" + template_id), "template");
    codes = ok(get("/api/v1/vat/codes?company_id=" + company), "VAT codes");
  }
  // Returns the raw reply because it serves twice: start() checks the first apply, and the test
  // repeats it after the year close.
  HttpResponse apply(const std::string& template_id) const {
    return send("POST", "/api/v1/coa-templates/apply?company_id=" + company,
                {{"company_id", company}, {"template_id", template_id}});
  }
  // The body is taken by value, so the company id can be added without changing the caller's
  // object. Query and body then name the same company.
  HttpResponse post(const std::string& path, Json body) const {
    body["company_id"] = company;
    return send("POST", path + "?company_id=" + company, body);
  }
  // The file as the one part of a multipart form.
  HttpResponse upload(const std::string& path, const FilePart& file) const {
    HeaderList headers = as("boss");
    // The boundary named here must be the one that separates the parts in the body, or the server
    // cannot find the file.
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
    return client().send("POST", path + "?company_id=" + company, headers, bank_form({file}));
  }
  // A failed call is recorded under the name of its road and gives an empty object. An ASSERT is
  // not possible here, since it needs a function that returns void.
  static Json ok(const HttpResponse& reply, const std::string& road) {
    EXPECT_EQ(reply.status, 200) << road << ": " << reply.body;
    return reply.status == 200 ? body_of(reply) : Json::object();
  }
  // The company belongs in the condition because account ids recur: each company made here has its
  // own 11000, for instance.
  bool has_account(const std::string& id) const {
    return count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = '" + company + "' AND id = '" + id + "'") ==
           1;
  }
  // What the apply leaves besides accounts and journals.
  std::string defaults() const {
    std::string out;
    // ORDER BY 1 sorts settings and codes together, so two snapshots of the same rows compare
    // equal as strings. IFNULL keeps a code without an account visible as "-"; in SQL a null
    // operand would turn the whole concatenated line into null, and the row would shrink to a bare
    // "; ".
    storage::query(
        *db.storage.acquire(),
        "SELECT 'setting ' || key || '=' || value FROM settings WHERE company_id = ?1 UNION ALL "
        "SELECT 'code ' || id || ' ' || rate || ' ' || IFNULL(to_pay_account_id, '-') || ' ' || "
        "IFNULL(to_claim_account_id, '-') FROM vat_codes WHERE company_id = ?1 ORDER BY 1",
        [&](const storage::Row& row) { out += row.text_at(0).value_or("") + "; "; }, company);
    return out;
  }

  // The first cost or revenue account whose VAT code (by its suffix, "uit" or "in") has a rate
  // above zero, with that code.
  std::pair<std::string, Json> account_with_code(std::string_view category, std::string_view suffix) const {
    for (const Json& account : chart.value("accounts", Json::array())) {
      const Json code_id = account.value("default_vat_code", Json());  // balance accounts propose none
      // The category is matched by its beginning, so "Omzet" also accepts longer category names
      // that start with it.
      if (!account["category"].get<std::string>().starts_with(category) || !code_id.is_string() ||
          !code_id.get<std::string>().ends_with(suffix)) {
        continue;
      }
      // The template's account only names its code; the rate and the VAT accounts stand in the
      // company's codes. If the code's rate is "0", this loop ends without returning and the
      // search goes on with the next account.
      for (const Json& code : codes) {
        if (code["id"] == code_id && code["rate"] != "0") return {account["id"], code};
      }
    }
    ADD_FAILURE() << "no " << category << " account with a VAT code";
    return {};
  }
  void quick_bookings() {
    const auto [revenue, sales_code] = account_with_code("Omzet", "uit");
    const auto [cost, purchase_code] = account_with_code("Kosten", "in");
    // The request carries only a rate and a category account, never the code itself, so the server
    // has to find the VAT account through the chart. The rate is text in the code and a whole
    // number in the request: std::stoi makes 21 of "21". At that rate 121.00 is 100.00 plus 21.00
    // VAT.
    const auto quick = [&](const std::string& kind, const std::string& account, const Json& code) {
      const Json booked =
          ok(post("/api/v1/transactions/quick-book", {{"kind", kind},
                                                      {"amount_inc_vat", "121.00"},
                                                      {"vat_rate", std::stoi(code["rate"].get<std::string>())},
                                                      {"date", "2024-02-10"},
                                                      {"category_account_id", account},
                                                      {"payment_account_id", "11000"}}),
             "quick " + kind);
      // VAT on income belongs on the account to pay, VAT on an expense on the account to claim.
      EXPECT_EQ(booked["vat_account_used"], code[kind == "income" ? "to_pay_account_id" : "to_claim_account_id"]);
      // Needed beside the comparison above: if the code had no account and the reply named none,
      // null would equal null and pass.
      EXPECT_TRUE(booked["vat_account_used"].is_string()) << code.dump();
    };
    quick("income", revenue, sales_code);
    quick("expense", cost, purchase_code);
  }

  void bank_statement() const {
    // One receipt and one payment, both without a name or IBAN, so neither line says who the other
    // party is.
    Json file = ok(upload("/api/v1/bank/parse", {"bank.csv",
                                                 "date,amount,description,name,iban\n"
                                                 "2024-05-02,250.00,Onbekende ontvangst,,\n"
                                                 "2024-05-03,-40.00,Onbekende betaling,,\n"}),
                   "bank upload");
    Json entries = Json::array();
    for (const Json& entry : file["statements"][0]["entries"]) {
      // Money nothing explains waits on the chart's suspense account: neither taxed nor result.
      const std::string proposed = entry["matched_account_id"];
      EXPECT_EQ(proposed, "12000");
      // The right number is not enough: the account must also exist in this company, or the
      // booking below would point at nothing.
      EXPECT_TRUE(has_account(proposed)) << proposed;
      // The parsed values go back as they came; only the proposal changes its name, from
      // matched_account_id to counter_account_id.
      entries.push_back({{"date", entry["date"]},
                         {"amount", entry["amount"]},
                         {"credit_debit", entry["credit_debit"]},
                         {"description", entry["description"]},
                         {"counter_account_id", proposed}});
    }
    // A failure here leaves only this function, so the remaining roads of the chart still run.
    ASSERT_EQ(entries.size(), 2u);
    const Json booked =
        ok(post("/api/v1/bank/book",
                {{"journal_id", "BANK"}, {"bank_account_id", "11000"}, {"fiscal_year", 2024}, {"entries", entries}}),
           "bank book");
    EXPECT_EQ(booked.value("count", 0), 2);
  }

  // The purchase must be accepted on every chart, with auto_book on only where there is a stock
  // account. The charts part at the sale, which is why its reply is kept raw until stock has been
  // looked at.
  void margin_good(bool stock) const {
    Json good = ok(post("/api/v1/margin/goods", {{"description", "Staande klok"},
                                                 {"purchase_date", "2024-06-01"},
                                                 {"purchase_price", "100.00"},
                                                 {"auto_book", stock}}),
                   "margin purchase");
    const HttpResponse sale = post("/api/v1/margin/goods/sell",
                                   {{"good_id", good["id"]}, {"sale_date", "2024-06-15"}, {"sale_price", "121.00"}});
    if (!stock) {
      // No stock account: the road still refuses, naming the setting.
      EXPECT_EQ(sale.status, 400) << sale.body;
      EXPECT_EQ(body_of(sale)["error_key"], "error.margin.accounts_missing");
      // Looked for as a part of the text, so other accounts named in the same parameter do not
      // matter.
      EXPECT_NE(body_of(sale)["error_params"].value("accounts", "").find("margin_stock_account=30000"),
                std::string::npos)
          << sale.body;
      return;
    }
    Json sold = ok(sale, "margin sale");
    // The margin is 121.00 - 100.00 = 21.00 with the VAT inside it, and at 21 percent that VAT is
    // 21.00 * 21 / 121 = 3.64.
    EXPECT_EQ(sold["vat_on_margin"], "3.64");
    EXPECT_EQ(text("SELECT journal_id FROM transactions WHERE company_id = '" + company +
                   "' AND id = " + sold["transaction_id"].dump()),
              "VERKOOP");
  }

  void depreciation() const {
    ok(post("/api/v1/annual-report/fixed-assets",
            {{"description", "Laptop"}, {"purchase_date", "2024-01-10"}, {"purchase_price", "3000.00"}}),
       "fixed asset");
    const Json posted =
        ok(client().send("POST",
                         "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=" + company + "&year=2024",
                         as("boss")),
           "depreciation");
    // One fifth of 3000.00, a full year's charge although the purchase was on 10 January. The
    // request gives no lifespan, so the share comes from the server's defaults.
    EXPECT_EQ(posted["total_depreciation"], "600.00");
  }

  void received_invoice() const {
    Json draft = ok(upload("/api/v1/peppol/upload",
                           {"factuur.xml", core::read_whole_file(std::string(UBL_FIXTURES) + "/invoice.xml")}),
                    "e-invoice")["draft"];
    Json lines = draft["lines"];
    // The drafted lines are booked with the accounts and amounts they came with; only the
    // effective date is filled in, from the draft's own date.
    for (Json& line : lines) line["effective_date"] = draft["date"];
    // The journal is the one the draft suggests, but year and period are fixed here and do not
    // follow the draft's date. Another invoice.xml may need other values.
    ok(post("/api/v1/journals/book", {{"id", 0},
                                      {"journal_id", draft["journal_id_suggestion"]},
                                      {"description", draft["description"]},
                                      {"date", draft["date"]},
                                      {"fiscal_year", 2024},
                                      {"period_number", 3},
                                      {"lines", lines}}),
       "e-invoice booking");
  }

  void icp_listing(const char* eu_sales) const {
    if (eu_sales != nullptr) {
      ok(post("/api/v1/relations",
              {{"id", "EU1"},
               {"name", "Kunde GmbH"},
               {"tax_registration_country", "DE"},
               {"tax_ident", "DE123456789"},
               {"street_address",
                {{"street", "Hauptstr. 1"}, {"city", "Köln"}, {"postal_code", "50667"}, {"country", "DE"}}},
               {"bank_accounts", Json::array()}}),
         "relation");
      // The relation is made first because this sale refers to it. The sale carries no VAT, and
      // its date, 10 July, lies in the third quarter, the one asked for below.
      ok(post("/api/v1/transactions/quick-book", {{"kind", "income"},
                                                  {"amount_inc_vat", "1000.00"},
                                                  {"vat_rate", 0},
                                                  {"date", "2024-07-10"},
                                                  {"category_account_id", "80003"},
                                                  {"payment_account_id", "13000"},
                                                  {"relation_id", "EU1"}}),
         "EU sale");
    }
    Json listing = ok(get("/api/v1/vat/icp?company_id=" + company + "&year=2024&quarter=3"), "ICP");
    // A chart without an EU revenue account gets an empty kind, which matches neither name, so
    // both totals must be "0.00". The null check comes first because a std::string cannot be built
    // from a null pointer.
    const std::string kind = eu_sales != nullptr ? eu_sales : "";
    EXPECT_EQ(listing["total_goods"], kind == "goods" ? "1000.00" : "0.00") << listing.dump();
    EXPECT_EQ(listing["total_services"], kind == "services" ? "1000.00" : "0.00") << listing.dump();
  }

  // Runs after all the booking roads, because their bookings fall in 2024, the year it closes. The
  // same balance check before and after shows that the closing entries balance as well.
  void year_close() const {
    const auto expect_balanced = [&](const std::string& when) {
      const Json trial =
          ok(get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=2024&date=2024-12-31"),
             "trial balance");
      EXPECT_EQ(trial["total_debit"], trial["total_credit"]) << when;
      // Without this an empty trial balance would pass, since zero equals zero.
      EXPECT_NE(trial["total_debit"], "0") << when;
    };
    expect_balanced("before the close");
    ok(client().send("POST", "/api/v1/yearend/2024/close?company_id=" + company, as("boss")), "year close");
    expect_balanced("after the close");
  }
};

TEST_F(ChartRoads, EveryRoadWorksOnEveryBuiltInChartWithNothingSetByHand) {
  for (const Chart& c : kCharts) {
    SCOPED_TRACE(c.id);
    start(c.id);
    // Taken before the roads and compared after them, so neither the roads nor the second apply
    // may change a setting, a VAT code or the number of accounts.
    const std::string applied = defaults();
    const std::int64_t accounts = count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = '" + company + "'");

    quick_bookings();
    bank_statement();
    margin_good(c.stock);
    depreciation();
    received_invoice();
    icp_listing(c.eu_sales);
    year_close();

    // This apply meets a company with a year of bookings and a closed year. The reply's zeros are
    // what the route reports; the count and the snapshot below check the tables themselves.
    Json again = ok(apply(c.id), "apply again")["result"];
    EXPECT_EQ(again["accounts_created"], 0);
    EXPECT_EQ(again["journals_created"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = '" + company + "'"), accounts);
    EXPECT_EQ(defaults(), applied);
  }
}

}  // namespace
}  // namespace brevanto::testing
