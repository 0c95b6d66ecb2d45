// Trial balance, balance sheet and profit and loss over HTTP, on a small company whose
// figures are worked out by hand below.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

using core::AccountType;

// Amounts are given as text, so the number of decimals is compared too: a side without lines is
// "0", while 100.00 debit against 100.00 credit leaves "0.00". The members stand in the order of
// the report, because most tests compare dump() output and Json keeps the order in which members
// were inserted.
Json tb_line(const std::string& id, const std::string& description, const std::string& type, const std::string& debit,
             const std::string& credit, const std::string& balance) {
  return {{"account_id", id}, {"description", description}, {"account_type", type},
          {"debit", debit},   {"credit", credit},           {"balance", balance}};
}

// Amounts here carry no ledger sign. The section an amount stands in says which side it is on, so
// the balance -5000.00 of 0500 is expected as "5000.00" under the liabilities.
Json amount_line(const std::string& id, const std::string& description, const std::string& amount) {
  return {{"account_id", id}, {"description", description}, {"amount", amount}};
}

// Extends amount_line with the category as the last member, since its place counts when the text
// is compared.
Json pl_line(const std::string& id, const std::string& description, const std::string& amount,
             std::optional<std::string> category) {
  Json line = amount_line(id, description, amount);
  // An account without a category has no such member at all, not one that is null.
  if (category) line["category"] = *category;
  return line;
}

// Acme's year 2024:
//   opening (period 0)   Bank 1100 D 5000.00       / Eigen vermogen 0500 C 5000.00
//   sales                Debiteuren 1300 D 1210.00 / Omzet 8000 C 1210.00
//   payment              Bank 1100 D 1000.00       / Debiteuren 1300 C 1000.00
//   rent                 Huur 4000 D 750.00        / Crediteuren 1600 C 750.00
//   dollar invoice       Kantoor 4500 D 110.00 USD (base 100.00) / Bank 1100 C 110.00 USD (base 100.00)
//   small costs          Kantoor 4500 D 25.5       / Bank 1100 C 25.5
//   cash in and out      Kas 1000 D 100.00 / Bank 1100 C 100.00, and back
// Left out: a held-back rent booking of 999.00, and a 2023 sale of 500.00.
//
// Balances: 0500 -5000.00; 1000 0.00 (100.00 both sides); 1100 6100.00 - 225.50 = 5874.50;
// 1300 1210.00 - 1000.00 = 210.00; 1600 -750.00; 4000 750.00; 4500 125.50; 8000 -1210.00;
// 9999 has no lines. Debits and credits both total 8285.50. The sheet: assets 5874.50 +
// 210.00 = 6084.50, liabilities 5000.00 + 750.00 = 5750.00; their difference 334.50 is the
// result: revenue 1210.00 minus expenses 750.00 + 125.50 = 875.50.
class Statements : public Reports {
 protected:
  // GoogleTest builds a new fixture object for each test, so these bookings are made again every
  // time. The tests for empty, large or default books use the companies "beta" and "default" and
  // leave these figures alone.
  Statements() {
    account("acme", "0500", "Eigen vermogen", AccountType::Balance);
    account("acme", "1000", "Kas", AccountType::Balance);
    account("acme", "1100", "Bank", AccountType::Balance);
    account("acme", "1300", "Debiteuren", AccountType::Balance);
    account("acme", "1600", "Crediteuren", AccountType::Balance);
    account("acme", "4000", "Huur", AccountType::ProfitLoss, "Huisvesting");
    account("acme", "4500", "Kantoorkosten", AccountType::ProfitLoss);
    account("acme", "8000", "Omzet", AccountType::ProfitLoss, "Omzet");
    // Never booked on, so its absence from the trial balance shows that an account without
    // movement is not listed.
    account("acme", "9999", "Diversen", AccountType::ProfitLoss);

    // Period 0 counts in the trial balance and the balance sheet: the bank's debit of 6100.00 is
    // 5000.00 from here, 1000.00 from the payment and 100.00 of cash brought back.
    book("acme", 2024, 0, {{"1100", 'D', "5000.00"}, {"0500", 'C', "5000.00"}});
    book("acme", 2024, 3, {{"1300", 'D', "1210.00", "R1"}, {"8000", 'C', "1210.00"}});
    book("acme", 2024, 4, {{"1100", 'D', "1000.00"}, {"1300", 'C', "1000.00", "R1"}});
    book("acme", 2024, 2, {{"4000", 'D', "750.00"}, {"1600", 'C', "750.00", "S1"}});
    // The fourth value of a line is the relation, left out here, and the fifth is the base amount.
    // The reports must add up the 100.00 and not the 110.00, or 4500 would end at 135.50 instead
    // of 125.50.
    book("acme", 2024, 5,
         {{"4500", 'D', "110.00", std::nullopt, "100.00"}, {"1100", 'C', "110.00", std::nullopt, "100.00"}});
    // One decimal on purpose of the sum: 100.00 + 25.5 must come out as "125.50", with the larger
    // number of decimals.
    book("acme", 2024, 6, {{"4500", 'D', "25.5"}, {"1100", 'C', "25.5"}});
    // Together with the next booking this gives 1000 movement on both sides but no balance. It
    // must show up in the trial balance with "0.00" and stay off the balance sheet.
    book("acme", 2024, 7, {{"1000", 'D', "100.00"}, {"1100", 'C', "100.00"}});
    book("acme", 2024, 8, {{"1100", 'D', "100.00"}, {"1000", 'C', "100.00"}});
    // If this booking counted, 4000 would stand at 1749.00 and the bank's credit at 1224.50.
    book("acme", 2024, 9, {{"4000", 'D', "999.00"}, {"1100", 'C', "999.00"}}, /*posted=*/false);
    // Uses two accounts that also move in 2024, so a mix-up of years would change their figures:
    // 1000 would show a debit of 600.00 and 8000 a credit of 1710.00.
    book("acme", 2023, 5, {{"1000", 'D', "500.00"}, {"8000", 'C', "500.00"}});
  }
};

// The lines come in order of account id. Each balance is debit minus credit, so accounts with more
// credit are negative, and both totals add up the columns: the credits are 5000.00 + 100.00 +
// 225.50 + 1000.00 + 750.00 + 1210.00 = 8285.50.
TEST_F(Statements, TrialBalanceListsEveryAccountWithMovementAndTotalsBothSides) {
  const Json expected = {
      {"company_id", "acme"},
      {"date", "2024-12-31"},
      {"lines",
       {tb_line("0500", "Eigen vermogen", "Balance", "0", "5000.00", "-5000.00"),
        tb_line("1000", "Kas", "Balance", "100.00", "100.00", "0.00"),
        tb_line("1100", "Bank", "Balance", "6100.00", "225.50", "5874.50"),
        tb_line("1300", "Debiteuren", "Balance", "1210.00", "1000.00", "210.00"),
        tb_line("1600", "Crediteuren", "Balance", "0", "750.00", "-750.00"),
        tb_line("4000", "Huur", "ProfitLoss", "750.00", "0", "750.00"),
        tb_line("4500", "Kantoorkosten", "ProfitLoss", "125.50", "0", "125.50"),
        tb_line("8000", "Omzet", "ProfitLoss", "0", "1210.00", "-1210.00")}},
      {"total_debit", "8285.50"},
      {"total_credit", "8285.50"},
  };
  EXPECT_EQ(get_json("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024&date=2024-12-31").dump(),
            expected.dump());
}

// A positive balance goes to the assets, a negative one to the liabilities with its sign turned,
// and 1000 with 0.00 to neither. Only accounts of type Balance take part, so the totals differ by
// the result not yet booked, 334.50. The cash moves of periods 7 and 8 cancel out, so these
// amounts hold in June as well as at the end of the year.
TEST_F(Statements, BalanceSheetPlacesEachAccountByTheSignOfItsBalance) {
  const Json expected = {
      {"company_id", "acme"},
      {"date", "2024-06-30"},
      {"assets", {amount_line("1100", "Bank", "5874.50"), amount_line("1300", "Debiteuren", "210.00")}},
      {"liabilities", {amount_line("0500", "Eigen vermogen", "5000.00"), amount_line("1600", "Crediteuren", "750.00")}},
      {"total_assets", "6084.50"},
      {"total_liabilities", "5750.00"},
  };
  EXPECT_EQ(get_json("/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=2024&date=2024-06-30").dump(),
            expected.dump());
}

// Revenue is a credit balance shown as a positive amount: 8000 stands at -1210.00 in the ledger
// and at "1210.00" here. The net result is 1210.00 - 875.50 = 334.50.
TEST_F(Statements, ProfitAndLossNetsRevenueAgainstExpenses) {
  const Json expected = {
      {"company_id", "acme"},
      {"from_date", "2024-01-01"},
      {"to_date", "2024-12-31"},
      {"revenue", {pl_line("8000", "Omzet", "1210.00", "Omzet")}},
      {"expenses", {pl_line("4000", "Huur", "750.00", "Huisvesting"), pl_line("4500", "Kantoorkosten", "125.50", {})}},
      {"total_revenue", "1210.00"},
      {"total_expenses", "875.50"},
      {"net_result", "334.50"},
  };
  // With neither from nor to in the query, the heading shows the first and last day of the fiscal
  // year.
  EXPECT_EQ(get_json("/api/v1/reports/profit-loss?company_id=acme&fiscal_year=2024").dump(), expected.dump());

  // from and to only fill the heading: the amounts still cover the whole year.
  Json part = get_json("/api/v1/reports/profit-loss?company_id=acme&fiscal_year=2024&from=2024-04-01&to=2024-06-30");
  EXPECT_EQ(part["from_date"], "2024-04-01");
  EXPECT_EQ(part["to_date"], "2024-06-30");
  // Putting the two dates back to the full year lets one comparison prove that nothing else in the
  // answer changed. Assigning to an existing member keeps its place, so the text can still match.
  part["from_date"] = "2024-01-01";
  part["to_date"] = "2024-12-31";
  EXPECT_EQ(part.dump(), expected.dump());
}

TEST_F(Statements, BookingTheResultToEquityBalancesTheSheetAndEmptiesTheResult) {
  // The debit of 1210.00 equals the credits 750.00 + 125.50 + 334.50. It brings the three result
  // accounts to zero and raises 0500 from 5000.00 to 5334.50, so the liabilities become 5334.50 +
  // 750.00 = 6084.50, equal to the assets.
  book("acme", 2024, 12,
       {{"8000", 'D', "1210.00"}, {"4000", 'C', "750.00"}, {"4500", 'C', "125.50"}, {"0500", 'C', "334.50"}});

  const Json sheet = get_json("/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(sheet["total_assets"], "6084.50");
  EXPECT_EQ(sheet["total_liabilities"], "6084.50");
  EXPECT_EQ(sheet["liabilities"][0], amount_line("0500", "Eigen vermogen", "5334.50"));

  const Json result = get_json("/api/v1/reports/profit-loss?company_id=acme&fiscal_year=2024");
  // Accounts that net to zero drop out of both lists and do not lend their decimals to the sum
  // either, hence "0" below and not "0.00".
  EXPECT_EQ(result["revenue"], Json::array());
  EXPECT_EQ(result["expenses"], Json::array());
  EXPECT_EQ(result["net_result"], "0");
}

TEST_F(Statements, OtherYearsCountOnlyTheirOwnBookings) {
  // Only the one booking of 500.00 belongs to 2023. Balances do not run on from one year to the
  // next by themselves: 2024 starts from its own opening entry in period 0.
  const Json tb = get_json("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2023&date=2023-12-31");
  EXPECT_EQ(tb["lines"], Json::array({tb_line("1000", "Kas", "Balance", "500.00", "0", "500.00"),
                                      tb_line("8000", "Omzet", "ProfitLoss", "0", "500.00", "-500.00")}));
  // A leading plus sign is still the year 2023; a key that is no member is ignored.
  EXPECT_EQ(get_json("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=%2B2023&date=2023-12-31&x=1").dump(),
            tb.dump());
}

// A date the query refuses is refused (read_date_queries_test.cpp); one it leaves out falls back.
TEST_F(Statements, DatesTheQueryLeavesOutFallBack) {
  // The local calendar day, which is what the trial balance and the balance sheet put in their
  // heading when no date is given.
  const std::string today = core::today_local().to_string();
  struct Case {
    std::string query;
    std::string member;
    std::string expected;
  };
  // The profit and loss fills in each missing end by itself from the fiscal year. A date that is
  // given stands as it is, even outside that year: 2024-01-31 is kept for fiscal year 2023.
  const Case cases[] = {
      {"trial-balance?company_id=acme&fiscal_year=2024", "date", today},
      {"balance-sheet?company_id=acme&fiscal_year=2024", "date", today},
      {"balance-sheet?company_id=acme&fiscal_year=2024&date=2024-02-29", "date", "2024-02-29"},
      {"profit-loss?company_id=acme&fiscal_year=2024&to=2024-06-30", "from_date", "2024-01-01"},
      {"profit-loss?company_id=acme&fiscal_year=2024&from=2024-02-01", "to_date", "2024-12-31"},
      {"profit-loss?company_id=acme&fiscal_year=2023&to=2024-01-31", "to_date", "2024-01-31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_json("/api/v1/reports/" + c.query)[c.member], c.expected) << c.query;
  }
}

// The profit and loss forms 1 January and 31 December from the fiscal year when from or to is
// missing, which fails for a year the calendar cannot hold. The other two reports fall back to
// today and use the year only to select bookings, so they answer with empty lists.
TEST_F(Statements, AYearBeyondTheCalendarFailsOnlyTheProfitAndLoss) {
  struct Case {
    std::string query;
    Json params;
  };
  // The parameters show which date could not be formed. With both missing it is 1 January, so from
  // is formed before to. With from given, 31 December is the one that fails.
  const Case cases[] = {
      {"fiscal_year=300000", {{"year", "300000"}, {"month", "1"}, {"day", "1"}}},
      {"fiscal_year=300000&from=2024-01-01", {{"year", "300000"}, {"month", "12"}, {"day", "31"}}},
      {"fiscal_year=-262144&to=2024-01-01", {{"year", "-262144"}, {"month", "1"}, {"day", "1"}}},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = get("/api/v1/reports/profit-loss?company_id=acme&" + c.query);
    EXPECT_EQ(reply.status, 400) << c.query;
    const Json body = body_of(reply);
    EXPECT_EQ(body["error_key"], "error.invalid_date") << c.query;
    EXPECT_EQ(body["error_params"], c.params) << c.query;
  }
  // The last years the calendar covers still form both dates.
  EXPECT_EQ(get_json("/api/v1/reports/profit-loss?company_id=acme&fiscal_year=262142")["to_date"], "+262142-12-31");
  // Years from -262143 up to and including 262142 can be formed; the failing -262144 above lies
  // just one below that range.
  EXPECT_EQ(get_json("/api/v1/reports/profit-loss?company_id=acme&fiscal_year=-262143")["from_date"], "-262143-01-01");
  // With both dates given nothing has to be formed from the year, so even 300000 is answered, with
  // no bookings and a result of "0".
  EXPECT_EQ(get_json("/api/v1/reports/profit-loss?company_id=acme&fiscal_year=300000&from=2024-01-01&to=2024-12-31")
                ["net_result"],
            "0");
  const Json tb = get_json("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=300000");
  EXPECT_EQ(tb["lines"], Json::array());
  EXPECT_EQ(tb["total_debit"], "0");
  const Json sheet = get_json("/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=300000");
  EXPECT_EQ(sheet["assets"], Json::array());
  EXPECT_EQ(sheet["total_liabilities"], "0");
}

// An empty company still gets complete statements: every list is present as an empty array and
// every total is "0", never null or left out.
TEST_F(Statements, ACompanyWithoutAccountsHasEmptyStatements) {
  const Json tb = get_json("/api/v1/reports/trial-balance?company_id=beta&fiscal_year=2024&date=2024-12-31");
  EXPECT_EQ(tb.dump(), Json({{"company_id", "beta"},
                             {"date", "2024-12-31"},
                             {"lines", Json::array()},
                             {"total_debit", "0"},
                             {"total_credit", "0"}})
                           .dump());
  const Json sheet = get_json("/api/v1/reports/balance-sheet?company_id=beta&fiscal_year=2024&date=2024-12-31");
  EXPECT_EQ(sheet.dump(), Json({{"company_id", "beta"},
                                {"date", "2024-12-31"},
                                {"assets", Json::array()},
                                {"liabilities", Json::array()},
                                {"total_assets", "0"},
                                {"total_liabilities", "0"}})
                              .dump());
  const Json result = get_json("/api/v1/reports/profit-loss?company_id=beta&fiscal_year=2024");
  EXPECT_EQ(result.dump(), Json({{"company_id", "beta"},
                                 {"from_date", "2024-01-01"},
                                 {"to_date", "2024-12-31"},
                                 {"revenue", Json::array()},
                                 {"expenses", Json::array()},
                                 {"total_revenue", "0"},
                                 {"total_expenses", "0"},
                                 {"net_result", "0"}})
                               .dump());
}

TEST_F(Statements, WithoutAQueryTheDefaultCompanyAndTheCurrentYearAreReported) {
  const std::int32_t year = static_cast<std::int32_t>(core::today_local().year());
  account("default", "1100", "Bank", AccountType::Balance);
  account("default", "8000", "Omzet", AccountType::ProfitLoss);
  book("default", year, 1, {{"1100", 'D', "42.00"}, {"8000", 'C', "42.00"}});
  // Last year's booking would bring the total to 49.00 if the default year did not keep it out.
  book("default", year - 1, 1, {{"1100", 'D', "7.00"}, {"8000", 'C', "7.00"}});

  // The request has no query string at all, so the company and the year both come from the
  // defaults.
  const Json tb = get_json("/api/v1/reports/trial-balance");
  EXPECT_EQ(tb["company_id"], "default");
  EXPECT_EQ(tb["total_debit"], "42.00");
  EXPECT_EQ(get_json("/api/v1/reports/profit-loss")["from_date"], this_year() + "-01-01");
}

TEST_F(Statements, QueryStringsThatDoNotFitAreRefusedAsPlainText) {
  // The year must fit a signed 32-bit number: 2147483648 and -2147483649 are each one step
  // outside. A key given twice is refused even when both values are equal.
  const std::string queries[] = {
      "fiscal_year=abc",
      "fiscal_year=",
      "fiscal_year=2147483648",
      "fiscal_year=-2147483649",
      "fiscal_year=2024&fiscal_year=2024",
      "date=2024-01-01&date=2024-01-02",
  };
  for (const std::string route : {"trial-balance", "balance-sheet", "profit-loss"}) {
    for (const std::string& q : queries) {
      const HttpResponse reply = get("/api/v1/reports/" + route + "?company_id=acme&" + q);
      EXPECT_EQ(reply.status, 400) << route << "?" << q;
      EXPECT_TRUE(reply.body.starts_with("Failed to deserialize query string: ")) << route << "?" << q << reply.body;
      // Plain text sets this refusal apart from that of a year beyond the calendar, which is a
      // number that can be read and gets a JSON error with a key and parameters.
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << route << "?" << q;
    }
  }
}

TEST_F(Statements, OnlyTheFirstTenThousandAccountsAreTaken) {
  {
    // One transaction around all 30003 inserts avoids a commit for each of them. It is committed
    // and its block closed before the report is requested.
    storage::DbTransaction db_tx = db.storage.begin();
    for (int i = 0; i < 10001; ++i) {
      // Starting at 100000 gives every id six digits, so the order as text equals the order as
      // numbers. The last one, X110000, is then the account that falls outside the limit.
      const std::string id = "X" + std::to_string(100000 + i);
      storage::execute(db_tx.conn(),
                       "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                       "VALUES ('beta', ?1, 'Rekening', 'Balance')",
                       id);
      storage::execute(db_tx.conn(),
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES ('beta', ?1, 'M', 'b', 1, 2024, '2024-01-01')",
                       i + 1);
      // Every account needs a line of its own, since one without movement would not be listed. The
      // amount '1' has no decimals, and so neither has the total.
      storage::execute(db_tx.conn(),
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit) "
                       "VALUES ('beta', ?1, 1, ?2, '2024-01-01', 'l', '1', 'Debit')",
                       i + 1, id);
    }
    db_tx.commit();
  }
  const Json tb = get_json("/api/v1/reports/trial-balance?company_id=beta&fiscal_year=2024");
  // ASSERT stops the test here when the list is shorter, because index 9999 is read below.
  ASSERT_EQ(tb["lines"].size(), 10000u);
  EXPECT_EQ(tb["lines"][0]["account_id"], "X100000");
  EXPECT_EQ(tb["lines"][9999]["account_id"], "X109999");
  // The total covers the accounts listed and not all 10001 that were booked on.
  EXPECT_EQ(tb["total_debit"], "10000");
}

// The report reads the company the API frame read once (trimmed, blank meaning "default"),
// the same one the authentication layer judged.
TEST_F(Statements, TheCompanyIsTheOneTheAuthenticationLayerJudged) {
  // Three callers besides the admin: clerk has access to acme, loner belongs to no group, and the
  // API key is bound to acme.
  add_user("clerk", "secret-2");
  join("clerk", "acme", "Boekhouder");
  link_company(db.storage, "u-clerk", "acme");
  add_user("loner", "secret-3");
  add_api_key(db.storage, "k1", "acme-key-token", "u-clerk", "acme");
  const HeaderList clerk = with_session(login("clerk", "secret-2"));
  const HeaderList loner = with_session(login("loner", "secret-3"));
  const HeaderList key = with_key("acme-key-token");

  struct Case {
    std::string name;
    HeaderList headers;
    std::string company_query;
    int status;
    std::string company;  // the company the statement names, when answered
  };
  // Padded ids are accepted because they are trimmed before access is judged. Judging one spelling
  // and reporting on another could give figures of a company the caller was not cleared for.
  // Without an id the loner asks for "default" and is refused.
  const Case cases[] = {
      {"admin, empty id", admin, "company_id=", 200, "default"},
      {"admin, padded id", admin, "company_id=%20acme", 200, "acme"},
      {"clerk, own company", clerk, "company_id=acme", 200, "acme"},
      {"clerk, padded id", clerk, "company_id=%20acme", 200, "acme"},
      {"clerk, another company", clerk, "company_id=beta", 403, ""},
      {"user in no group, no id", loner, "", 403, ""},
      {"bound key, own company", key, "company_id=acme", 200, "acme"},
      {"bound key, padded id", key, "company_id=acme%20", 200, "acme"},
      {"bound key, another company", key, "company_id=beta", 403, ""},
  };
  for (const Case& c : cases) {
    const HttpResponse reply =
        client().get("/api/v1/reports/trial-balance?fiscal_year=2024&" + c.company_query, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (c.status == 200) {
      const Json body = body_of(reply);
      EXPECT_EQ(body["company_id"], c.company) << c.name;
      // Eight of acme's nine accounts move in 2024, and "default" has no accounts in this test.
      // The count shows that the figures, and not just the heading, belong to the company named.
      EXPECT_EQ(body["lines"].size(), c.company == "acme" ? 8u : 0u) << c.name;
    } else {
      // A refusal carries no body, so it reveals nothing about the company asked for.
      EXPECT_EQ(reply.body, "") << c.name;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
