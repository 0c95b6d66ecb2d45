// The liquidity trend and forecast over HTTP: the cash and bank accounts ("10", "11") per
// period of a year, and week by week from today with open invoices and recurring templates.

#include <gtest/gtest.h>

#include <chrono>

#include "ledger/journals.h"
#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

class Liquidity : public Reports {
 protected:
  Liquidity() {
    for (const char* id : {"10", "1000", "1100", "1190", "1200", "1300", "1600", "0500"}) {
      account("acme", id, "Balans " + std::string(id), core::AccountType::Balance);
    }
    for (const char* id : {"4000", "8000"}) account("acme", id, "Resultaat", core::AccountType::ProfitLoss);
    ledger::create_journal(db.storage, {"acme", "BEGIN", "Beginbalans", core::JournalType::Opening});
  }
  Json series_of(const std::string& query) const {
    return get_json("/api/v1/reports/liquidity-trend?company_id=acme&" + query)["series"][0]["values"];
  }
  static Json repeat(const std::vector<std::pair<int, std::string>>& runs) {
    Json values = Json::array();
    for (const auto& [n, value] : runs) {
      for (int i = 0; i < n; ++i) values.push_back(value);
    }
    return values;
  }
  // Runs on the day of next_run (no recurring day).
  void add_template(const std::string& id, const std::string& lines, const std::string& interval,
                    core::Date next_run) const {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
                     "recurrence_interval, recurring_day, next_run_date) VALUES (?1, 'acme', ?1, 'M', ?2, 1, ?3, "
                     "NULL, ?4)",
                     id, lines, interval, next_run.to_string());
  }
};

// 2024, the first year: an opening entry of 5000.00 on "1000"; a receipt of 1210.00 on "1100"
// in period 3; a dollar receipt in period 6 counting at its base amount 100.00; lines on
// "1200"/"1300" and a held-back booking that do not count; lines on "10" and "1190" in period 8
// that do. Closing 2024 books 2025's opening entry from the full balances: 6320.00 on cash and
// bank, which must not come on top of the 2024 lines it sums up.
// In 2025 a payment of 310.00 in period 2; 2026 has no opening entry of its own.
TEST_F(Liquidity, TrendCarriesTheBalanceForwardOnceAcrossAYearClose) {
  book("acme", 2024, 0, {{"1000", 'D', "5000.00"}, {"0500", 'C', "5000.00"}});
  book("acme", 2024, 3, {{"1100", 'D', "1210.00"}, {"8000", 'C', "1210.00"}});
  book("acme", 2024, 6, {{"1100", 'D', "110.00", std::nullopt, "100.00"}, {"8000", 'C', "110.00", std::nullopt, "100.00"}});
  book("acme", 2024, 5, {{"1200", 'D', "300.00"}, {"1300", 'C', "300.00"}});
  book("acme", 2024, 4, {{"1100", 'D', "999.00"}, {"8000", 'C', "999.00"}}, /*posted=*/false);
  book("acme", 2024, 8, {{"10", 'D', "7.00"}, {"1190", 'D', "3.00"}, {"8000", 'C', "10.00"}});
  book_on("acme", core::Date::from_ymd(2025, 1, 1), 2025, 0,
          {{"10", 'D', "7.00"}, {"1000", 'D', "5000.00"}, {"1100", 'D', "1310.00"}, {"1190", 'D', "3.00"},
           {"1200", 'D', "300.00"}, {"1300", 'C', "300.00"}, {"0500", 'C', "6320.00"}},
          "BEGIN");
  book("acme", 2025, 2, {{"4000", 'D', "310.00"}, {"1100", 'C', "310.00"}});

  struct Case {
    int year;
    std::string opening;
    Json values;
  };
  const Case cases[] = {
      {2024, "5000.00", repeat({{2, "5000.00"}, {3, "6210.00"}, {2, "6310.00"}, {5, "6320.00"}})},
      {2025, "6320.00", repeat({{1, "6320.00"}, {11, "6010.00"}})},
      {2026, "6010.00", repeat({{12, "6010.00"}})},
      {2023, "0", repeat({{12, "0"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    const Json trend = get_json("/api/v1/reports/liquidity-trend?company_id=acme&fiscal_year=" + std::to_string(c.year));
    EXPECT_EQ(trend["fiscal_year"], c.year);
    EXPECT_EQ(trend["opening_balance"], c.opening);
    EXPECT_EQ(trend["labels"].dump(), R"(["jan","feb","mrt","apr","mei","jun","jul","aug","sep","okt","nov","dec"])");
    EXPECT_EQ(trend["series"].size(), 1u);
    EXPECT_EQ(trend["series"][0]["name"], "Liquiditeit");
    EXPECT_EQ(trend["series"][0]["values"].dump(), c.values.dump());
  }
}

TEST_F(Liquidity, WithoutAnyOpeningEntryEveryEarlierLineCounts) {
  book("acme", 2023, 5, {{"1000", 'D', "800.00"}, {"8000", 'C', "800.00"}});
  book("acme", 2024, 11, {{"1000", 'D', "200.00"}, {"8000", 'C', "200.00"}});
  EXPECT_EQ(series_of("fiscal_year=2025").dump(), repeat({{12, "1000.00"}}).dump());
}

// Today is Sunday 15 June 2025 (UTC). Cash and bank: 800.00 booked in 2024 and carried into
// 2025 by its opening entry (counted once), less the supplier payment of 100.00 below; a
// payment dated tomorrow does not count yet: 700.00. Open
// invoices with the default term of 30 days:
//   F10  to a customer, 100.00, dated 10 days ago: due in 20 days, week 3
//   F40  to a customer, 200.00, dated 40 days ago: overdue, week 1
//   S1   from a supplier, 300.00 five days ago, paid 100.00 three days ago: 200.00 due in 27
//        days (from its latest line), week 4
//   CN1  a customer's credit note of 50.00, 2 days ago: a payment due in 28 days, week 5
// not invoices: a period-0 line and a line in the opening journal with references.
// Templates: a monthly one paying 500.00 from "1100", next run in 10 days (weeks 2, 6, 11);
// a weekly one whose next run lies 120 weeks back; one whose lines are no array.
class Forecast : public Liquidity {
 protected:
  Forecast() {
    book_on("acme", core::Date::from_ymd(2024, 5, 1), 2024, 5, {{"1000", 'D', "800.00"}, {"8000", 'C', "800.00"}});
    book_on("acme", core::Date::from_ymd(2025, 1, 1), 2025, 0, {{"1000", 'D', "800.00"}, {"0500", 'C', "800.00"}},
            "BEGIN");
    book_on("acme", day(-1), 2025, 6, {{"4000", 'D', "50.00"}, {"1000", 'C', "50.00"}});
    invoice("1300", 'D', "100.00", "F10", 10);
    invoice("1300", 'D', "200.00", "F40", 40);
    invoice("1600", 'C', "300.00", "S1", 5);
    book_on("acme", day(3), 2025, 6, {{"1600", 'D', "100.00", "S1", std::nullopt, "S1"}, {"1100", 'C', "100.00"}});
    invoice("1300", 'C', "50.00", "CN1", 2);
    book_on("acme", day(20), 2025, 0, {{"1300", 'D', "70.00", "R", std::nullopt, "OLD1"}, {"0500", 'C', "70.00"}});
    book_on("acme", day(20), 2025, 5, {{"1300", 'D', "80.00", "R", std::nullopt, "OLD2"}, {"0500", 'C', "80.00"}},
            "BEGIN");
    add_template("huur",
                 R"([{"account_id":"4000","amount":"500.00","debit_credit":"Debit"},)"
                 R"({"account_id":"1100","amount":"500.00","debit_credit":"Credit"}])",
                 "monthly", day(-10));
    add_template("oud", R"([{"account_id":"1000","amount":"75.00"},{"account_id":"8000","amount":"75.00"}])",
                 "weekly", day(120 * 7));
    add_template("kapot", R"({"account_id":"1000","amount":"75.00"})", "monthly", day(-3));
  }
  core::Date day(int days_ago) const { return today.add_days(-days_ago); }
  void invoice(const std::string& account, char side, const std::string& amount, const std::string& ref,
               int days_ago) {
    book_on("acme", day(days_ago), 2025, 6,
            {{account, side, amount, "R", std::nullopt, ref}, {account == "1600" ? "4000" : "8000",
                                                              side == 'D' ? 'C' : 'D', amount}});
  }

  core::FixedClock clock{core::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 6 / 15}} + 1h};
  core::Date today = core::today_utc();
};

TEST_F(Forecast, WeeksOfReceiptsAndPaymentsFromTheBalanceOfToday) {
  const Json forecast = get_json("/api/v1/reports/liquidity-forecast?company_id=acme");
  EXPECT_EQ(forecast["starting_balance"], "700.00");
  EXPECT_EQ(forecast["as_of"], "2025-06-15");
  EXPECT_EQ(forecast["weeks"], 12);
  EXPECT_EQ(forecast["payment_days"], 30);
  struct Week {
    std::string inflow, outflow, net, balance;
  };
  const Week weeks[12] = {
      {"200.00", "0", "200.00", "900.00"},   {"0", "500.00", "-500.00", "400.00"},
      {"100.00", "0", "100.00", "500.00"},   {"0", "200.00", "-200.00", "300.00"},
      {"0", "50.00", "-50.00", "250.00"},    {"0", "500.00", "-500.00", "-250.00"},
      {"0", "0", "0", "-250.00"},            {"0", "0", "0", "-250.00"},
      {"0", "0", "0", "-250.00"},            {"0", "0", "0", "-250.00"},
      {"0", "500.00", "-500.00", "-750.00"}, {"0", "0", "0", "-750.00"},
  };
  ASSERT_EQ(forecast["items"].size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const Json expected = {{"week", i + 1},          {"week_ending", today.add_days(7 * (i + 1)).to_string()},
                           {"inflow", weeks[i].inflow}, {"outflow", weeks[i].outflow},
                           {"net", weeks[i].net},       {"balance", weeks[i].balance}};
    EXPECT_EQ(forecast["items"][i].dump(), expected.dump()) << "week " << i + 1;
  }
}

TEST_F(Forecast, TheWeeksAndTheTermAreBounded) {
  struct Case {
    std::string query;
    int weeks;
    std::string first_inflow;
    std::string first_outflow;
  };
  const Case cases[] = {
      // Everything lands in the one week; the template's first run lies beyond it.
      {"weeks=0", 1, "300.00", "250.00"},
      {"weeks=60", 52, "200.00", "0"},
      // Every invoice is due at once.
      {"payment_days=-9223372036854775808", 12, "300.00", "250.00"},
      // None is due before the last week.
      {"payment_days=9223372036854775807", 12, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Json forecast = get_json("/api/v1/reports/liquidity-forecast?company_id=acme&" + c.query);
    EXPECT_EQ(forecast["weeks"], c.weeks);
    ASSERT_EQ(forecast["items"].size(), static_cast<std::size_t>(c.weeks));
    EXPECT_EQ(forecast["items"][0]["inflow"], c.first_inflow);
    EXPECT_EQ(forecast["items"][0]["outflow"], c.first_outflow);
  }
  EXPECT_EQ(get("/api/v1/reports/liquidity-forecast?company_id=acme&weeks=-1").status, 400);
}

}  // namespace
}  // namespace brevanto::testing
