// Debtors and creditors over HTTP: open amounts per relation on the pattern's accounts.

#include <gtest/gtest.h>

#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

Json item(const std::string& relation, const Json& name, const std::string& debit, const std::string& credit,
          const std::string& balance) {
  return {{"relation_id", relation}, {"relation_name", name}, {"debit", debit}, {"credit", credit},
          {"balance", balance}};
}

Json report(const std::string& type, int year, const Json& items, const std::string& total) {
  return {{"type", type}, {"fiscal_year", year}, {"items", items}, {"total_open", total}};
}

// Acme's 2024 lines on the debtor account 1300 and the creditor account 1600:
//   R1  invoiced 1210.00 and paid 1210.00: nets to zero, so not listed
//   R2  Bakker BV: 500.00 invoiced, 200.00 paid, and a dollar invoice of 110.00 whose base
//       amount is 100.00: debit 600.00, credit 200.00, open 400.00
//   R3  opening balance of 40.00 in period 0; a 2023 line and a held-back line do not count
//   R9  paid 500.00 against 200.00 invoiced: open -300.00
//   R10 no relation row: 100.00 open, named null
//   R4  lines on "13" and "1390", outside the default pattern "130%"
// Creditors: S1 credit 500.00, debit 200.00: open 300.00; "100" and "20" 10.00 and 20.00.
class OpenItems : public Reports {
 protected:
  OpenItems() {
    for (const char* id : {"0500", "1100", "13", "1300", "1390", "1600"}) {
      account("acme", id, std::string("Rekening ") + id, core::AccountType::Balance);
    }
    account("acme", "4000", "Inkoop", core::AccountType::ProfitLoss);
    account("acme", "8000", "Omzet", core::AccountType::ProfitLoss);
    relation("acme", "R1", "Jansen");
    relation("acme", "R2", "Bakker BV");
    relation("acme", "R3", "De Vries");
    relation("acme", "R9", "Visser");
    relation("acme", "S1", "Leverancier");
    book("acme", 2024, 1, {{"1300", 'D', "1210.00", "R1"}, {"8000", 'C', "1210.00"}});
    book("acme", 2024, 2, {{"1100", 'D', "1210.00"}, {"1300", 'C', "1210.00", "R1"}});
    book("acme", 2024, 3, {{"1300", 'D', "500.00", "R2"}, {"8000", 'C', "500.00"}});
    book("acme", 2024, 4, {{"1100", 'D', "200.00"}, {"1300", 'C', "200.00", "R2"}});
    book("acme", 2024, 5, {{"1300", 'D', "110.00", "R2", "100.00"}, {"8000", 'C', "110.00", std::nullopt, "100.00"}});
    book("acme", 2024, 0, {{"1300", 'D', "40.00", "R3"}, {"0500", 'C', "40.00"}});
    book("acme", 2023, 6, {{"1300", 'D', "1000.00", "R3"}, {"8000", 'C', "1000.00"}});
    book("acme", 2024, 6, {{"1300", 'D', "999.00", "R3"}, {"8000", 'C', "999.00"}}, /*posted=*/false);
    book("acme", 2024, 7, {{"1300", 'D', "200.00", "R9"}, {"8000", 'C', "200.00"}});
    book("acme", 2024, 8, {{"1100", 'D', "500.00"}, {"1300", 'C', "500.00", "R9"}});
    book("acme", 2024, 9, {{"1300", 'D', "100.00", "R10"}, {"8000", 'C', "100.00"}});
    book("acme", 2024, 9, {{"1300", 'D', "55.00"}, {"8000", 'C', "55.00"}});  // no relation
    book("acme", 2024, 10, {{"13", 'D', "7.00", "R4"}, {"1390", 'D', "3.00", "R4"}, {"8000", 'C', "10.00"}});
    book("acme", 2024, 3, {{"4000", 'D', "500.00"}, {"1600", 'C', "500.00", "S1"}});
    book("acme", 2024, 4, {{"1600", 'D', "200.00", "S1"}, {"1100", 'C', "200.00"}});
    book("acme", 2024, 5, {{"4000", 'D', "30.00"}, {"1600", 'C', "10.00", "100"}, {"1600", 'C', "20.00", "20"}});
  }
};

TEST_F(OpenItems, DebtorsNetEachRelationOverTheYearInTheBaseCurrency) {
  const Json expected = report("debtors", 2024,
                               {item("R10", nullptr, "100.00", "0", "100.00"),
                                item("R2", "Bakker BV", "600.00", "200.00", "400.00"),
                                item("R3", "De Vries", "40.00", "0", "40.00"),
                                item("R9", "Visser", "200.00", "500.00", "-300.00")},
                               "240.00");
  // The dates of the statements do not narrow it.
  EXPECT_EQ(
      get_json("/api/v1/reports/debtors?company_id=acme&fiscal_year=2024&from=2024-03-01&date=2024-06-30&to=2024-03-31")
          .dump(),
      expected.dump());
}

TEST_F(OpenItems, CreditorsTakeCreditMinusDebit) {
  const Json expected = report("creditors", 2024,
                               {item("100", nullptr, "0", "10.00", "10.00"), item("20", nullptr, "0", "20.00", "20.00"),
                                item("S1", "Leverancier", "200.00", "500.00", "300.00")},
                               "330.00");
  EXPECT_EQ(get_json("/api/v1/reports/creditors?company_id=acme&fiscal_year=2024").dump(), expected.dump());
}

TEST_F(OpenItems, ThePatternSettingChoosesTheAccounts) {
  struct Case {
    std::string company_pattern;  // empty: no company setting
    std::string default_pattern;  // empty: no installation-wide setting
    Json r4;                      // R4's item, null when R4 is not listed
    std::string total;
  };
  const Json r4 = item("R4", nullptr, "10.00", "0", "10.00");
  const Case cases[] = {
      {"", "", nullptr, "240.00"},
      {"13%", "", r4, "250.00"},
      {"", "13%", r4, "250.00"},  // the default company's setting serves as fallback
      {"1390", "13%", item("R4", nullptr, "3.00", "0", "3.00"), "3.00"},
  };
  for (const Case& c : cases) {
    storage::execute(*db.storage.acquire(), "DELETE FROM settings WHERE key = 'debtor_account_pattern'");
    if (!c.company_pattern.empty()) set_setting("acme", "debtor_account_pattern", c.company_pattern);
    if (!c.default_pattern.empty()) set_setting("default", "debtor_account_pattern", c.default_pattern);
    const Json body = get_json("/api/v1/reports/debtors?company_id=acme&fiscal_year=2024");
    Json found = nullptr;
    for (const Json& i : body["items"]) {
      if (i["relation_id"] == "R4") found = i;
    }
    EXPECT_EQ(found, c.r4) << c.company_pattern << "/" << c.default_pattern;
    EXPECT_EQ(body["total_open"], c.total) << c.company_pattern << "/" << c.default_pattern;
  }
}

TEST_F(OpenItems, NoMatchingLinesGiveAnEmptyList) {
  EXPECT_EQ(get_json("/api/v1/reports/creditors?company_id=acme&fiscal_year=2022").dump(),
            report("creditors", 2022, Json::array(), "0").dump());
}

// A chart without the accounts the setting names is told which setting to put right: an empty
// list would say that nobody owes anything.
TEST_F(OpenItems, AChartWithoutTheSidesAccountsNamesTheSetting) {
  for (const std::string side : {"debtors", "creditors"}) {
    const HttpResponse reply = get("/api/v1/reports/" + side + "?company_id=beta&fiscal_year=2024");
    EXPECT_EQ(reply.status, 400) << reply.body;
    const std::string key = side == "debtors" ? "debtor" : "creditor";
    EXPECT_EQ(Json::parse(reply.body)["error"],
              "error.ledger.no_" + key + "_accounts|setting=" + key + "_account_pattern");
  }
}

TEST_F(OpenItems, WithoutAYearTheCurrentLocalYearIsReported) {
  const std::int32_t year = static_cast<std::int32_t>(core::today_local().year());
  book("acme", year, 1, {{"1300", 'D', "12.00", "R7"}, {"8000", 'C', "12.00"}});
  EXPECT_EQ(get_json("/api/v1/reports/debtors?company_id=acme").dump(),
            report("debtors", year, Json::array({item("R7", nullptr, "12.00", "0", "12.00")}), "12.00").dump());
}

TEST_F(OpenItems, QueryStringsThatDoNotFitAreRefused) {
  for (const std::string route : {"debtors", "creditors"}) {
    for (const std::string q : {"fiscal_year=x", "company_id=acme&company_id=acme", "fiscal_year=1&fiscal_year=1"}) {
      const HttpResponse reply = get("/api/v1/reports/" + route + "?" + q);
      EXPECT_EQ(reply.status, 400) << route << "?" << q;
      EXPECT_TRUE(reply.body.starts_with("Failed to deserialize query string: ")) << reply.body;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
