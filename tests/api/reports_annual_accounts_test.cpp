// The annual accounts bundle over HTTP: the five reports of one year in one reply, each
// exactly as its own route answers it.

#include <gtest/gtest.h>

#include <regex>

#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

using core::AccountType;

// Acme's 2024 holds a sale of 242.00 to R1 in period 3, a purchase of 80.00 from S1 in period 4
// and a receipt of 42.00 from R1 in period 5. That leaves 200.00 open at the debtor, 80.00 at the
// creditor and a result of 242.00 - 80.00 = 162.00; the tests rely on these sums.
class AnnualAccounts : public Reports {
 protected:
  AnnualAccounts() {
    account("acme", "1100", "Bank", AccountType::Balance);
    account("acme", "1300", "Debiteuren", AccountType::Balance);
    account("acme", "1600", "Crediteuren", AccountType::Balance);
    account("acme", "4000", "Inkoop", AccountType::ProfitLoss, "Kosten");
    account("acme", "8000", "Omzet", AccountType::ProfitLoss, "Omzet");
    relation("acme", "R1", "Jansen");
    book("acme", 2024, 3, {{"1300", 'D', "242.00", "R1"}, {"8000", 'C', "242.00"}});
    // S1 has a line here but no relation record, unlike R1, which is created above.
    book("acme", 2024, 4, {{"4000", 'D', "80.00"}, {"1600", 'C', "80.00", "S1"}});
    book("acme", 2024, 5, {{"1100", 'D', "42.00"}, {"1300", 'C', "42.00", "R1"}});
  }
};

TEST_F(AnnualAccounts, BundlesTheFiveReportsAsTheirOwnRoutesAnswerThem) {
  // One query serves the bundle and the single routes, so both sides see the same parameters. The
  // from and to dates leave out January and December, yet the bookings, dated the first of March,
  // April and May, all fall inside.
  const std::string query = "?company_id=acme&fiscal_year=2024&date=2024-12-31&from=2024-02-01&to=2024-11-30";
  const Json bundle = get_json("/api/v1/reports/annual-accounts" + query);

  // The vector compares in order, so this fixes the sequence of the members as well as their
  // names.
  std::vector<std::string> members;
  for (const auto& [key, value] : bundle.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"type", "company_id", "company_name", "fiscal_year", "generated_at",
                                               "trial_balance", "balance_sheet", "profit_loss", "debtors",
                                               "creditors"}));
  EXPECT_EQ(bundle["type"], "annual_accounts");
  EXPECT_EQ(bundle["company_id"], "acme");
  EXPECT_EQ(bundle["company_name"], "Acme BV");
  EXPECT_EQ(bundle["fiscal_year"], 2024);  // a number, while the amounts inside are strings
  // The fraction of a second may be absent or have 3, 6 or 9 digits, and the offset must be
  // numeric: a closing "Z" does not match.
  EXPECT_TRUE(std::regex_match(bundle["generated_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")))
      << bundle["generated_at"];

  const std::pair<std::string, std::string> parts[] = {
      {"trial_balance", "trial-balance"}, {"balance_sheet", "balance-sheet"}, {"profit_loss", "profit-loss"},
      {"debtors", "debtors"},             {"creditors", "creditors"},
  };
  for (const auto& [member, route] : parts) {
    // Comparing the dumped text also catches a difference in member order or in how an amount is
    // written, such as "0" against "0.00".
    EXPECT_EQ(bundle[member].dump(), get_json("/api/v1/reports/" + route + query).dump()) << member;
  }
  // The figures themselves, so that equal-but-empty replies would not pass.
  EXPECT_EQ(bundle["trial_balance"]["total_debit"], "364.00");
  // The from date of the query comes back here, which shows that the bundle hands the range on to
  // this report.
  EXPECT_EQ(bundle["profit_loss"]["from_date"], "2024-02-01");
  EXPECT_EQ(bundle["profit_loss"]["net_result"], "162.00");
  EXPECT_EQ(bundle["debtors"]["total_open"], "200.00");
  EXPECT_EQ(bundle["creditors"]["total_open"], "80.00");
}

TEST_F(AnnualAccounts, WithoutAQueryTheDefaultCompanyOfTheCurrentYear) {
  const Json bundle = get_json("/api/v1/reports/annual-accounts");
  EXPECT_EQ(bundle["company_id"], "default");
  EXPECT_EQ(bundle["company_name"], "Mijn Administratie");
  // The expected year comes from the local date, not from UTC.
  EXPECT_EQ(bundle["fiscal_year"], core::today_local().year());
  EXPECT_EQ(bundle["debtors"]["fiscal_year"], core::today_local().year());
  EXPECT_EQ(bundle["profit_loss"]["to_date"], this_year() + "-12-31");
}

// An unknown company is no error: the reply is a 200 with empty lists, and its sums read "0"
// without decimals.
TEST_F(AnnualAccounts, ACompanyWithoutARowIsNamedByItsId) {
  const Json bundle = get_json("/api/v1/reports/annual-accounts?company_id=ghost&fiscal_year=2024");
  EXPECT_EQ(bundle["company_id"], "ghost");
  EXPECT_EQ(bundle["company_name"], "ghost");
  EXPECT_EQ(bundle["trial_balance"]["lines"], Json::array());
  EXPECT_EQ(bundle["balance_sheet"]["assets"], Json::array());
  EXPECT_EQ(bundle["profit_loss"]["net_result"], "0");
  EXPECT_EQ(bundle["debtors"]["items"], Json::array());
  EXPECT_EQ(bundle["creditors"]["total_open"], "0");
}

// The year 300000 reads as a number but makes no valid date, so the error names 1 January of that
// year, with its parameters as strings.
TEST_F(AnnualAccounts, AFailingReportFailsTheWholeBundle) {
  const HttpResponse reply = get("/api/v1/reports/annual-accounts?company_id=acme&fiscal_year=300000");
  EXPECT_EQ(reply.status, 400);
  const Json body = body_of(reply);
  EXPECT_EQ(body["error_key"], "error.invalid_date");
  EXPECT_EQ(body["error_params"], Json({{"year", "300000"}, {"month", "1"}, {"day", "1"}}));
  // No report that might have succeeded is left in the error body.
  EXPECT_EQ(body.find("trial_balance"), body.end());

  // This year is refused while the query is read, and the reply is checked as plain text rather
  // than parsed as JSON.
  const HttpResponse refused = get("/api/v1/reports/annual-accounts?fiscal_year=twenty");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.body.starts_with("Failed to deserialize query string: ")) << refused.body;
}

}  // namespace
}  // namespace brevanto::testing
