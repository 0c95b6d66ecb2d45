// The liquidity trend and forecast over HTTP: the cash and bank accounts ("10", "11") per
// period of a year, and week by week from today with open invoices and recurring templates;
// and beside the trend the other reads of a company's year that the kept totals answer (the
// budget variance) or an index pages (the ledger card).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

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

// The answers of the reads that take their figures from the kept totals or read a page by
// index, on a company made at run time whose books hold three years: an opening entry, an
// invoice settled in the next year and one still open, a dollar booking with its euro amount,
// a booking held back, two lines of one booking on one account and a line of three decimals.
// Every figure is worked out by hand from the bookings below.

const int kAnswerYear = static_cast<int>(core::today_local().year());

class ReadAnswers : public Reports {
 protected:
  ReadAnswers() {
    create_company("klant", "Klant BV");
    for (const auto& [id, type] : std::vector<std::pair<const char*, core::AccountType>>{
             {"0900", core::AccountType::Balance}, {"1000", core::AccountType::Balance},
             {"1100", core::AccountType::Balance}, {"1300", core::AccountType::Balance},
             {"4000", core::AccountType::ProfitLoss}, {"8000", core::AccountType::ProfitLoss}}) {
      account("klant", id, std::string("Rekening ") + id, type);
    }
    relation("klant", "R1", "Jansen");
    const int y = kAnswerYear;
    on(y - 2, 3, 5, {{"1100", 'D', "100.00"}, {"0900", 'C', "100.00"}});
    on(y - 1, 0, 1, {{"1100", 'D', "250.00"}, {"0900", 'C', "250.00"}});
    on(y - 1, 6, 10, {{"1300", 'D', "121.00", "R1", std::nullopt, "F1"}, {"8000", 'C', "121.00", "R1"}});
    bank_first = on(y, 2, 10, {{"1100", 'D', "121.00"}, {"1300", 'C', "121.00", "R1", std::nullopt, "F1"}});
    on(y, 3, 15, {{"4000", 'D', "40.50"}, {"1000", 'C', "40.50"}});
    dollars = on(y, 3, 20, {{"1100", 'D', "50.00", std::nullopt, "45.10"}, {"8000", 'C', "45.10"}});
    on(y, 5, 1, {{"1100", 'D', "999.00"}, {"8000", 'C', "999.00"}}, false);
    on(y, 7, 7, {{"1300", 'D', "60.00", "R1", std::nullopt, "F2"}, {"8000", 'C', "60.00", "R1"}});
    odd = on(y, 7, 8, {{"4000", 'D', "12.345"}, {"1100", 'C', "12.345"}});
    on(y - 1, 11, 11, {{"4000", 'D', "30.00"}, {"1100", 'C', "30.00"}});
    both_sides = on(y, 2, 10, {{"1100", 'D', "5.00"}, {"1100", 'C', "5.00"}});
    auto conn = db.storage.acquire();
    for (const auto& [year, account_id, month, amount] : std::vector<std::tuple<int, const char*, int, const char*>>{
             {y, "4000", 3, "50.00"}, {y, "8000", 7, "100.00"}, {y - 1, "4000", 11, "25.00"}}) {
      storage::execute(*conn,
                       "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) "
                       "VALUES ('klant', ?1, ?2, ?3, ?4)",
                       year, account_id, month, amount);
    }
  }

  std::int64_t on(int year, std::uint8_t period, unsigned day, const std::vector<Line>& lines,
                  bool posted = true) const {
    const core::Date date = core::Date::from_ymd(year, period == 0 ? 1 : period, period == 0 ? 1 : day);
    return book_on("klant", date, year, period, lines, "M", posted);
  }

  // "booking/line amount side" per entry of the card's page, and its total.
  std::string card(int year, const std::string& paging) const {
    const Json reply =
        get_json("/api/v1/ledger/entries?company_id=klant&id=1100&fiscal_year=" + std::to_string(year) + "&" + paging);
    std::string out;
    for (const Json& e : reply["items"]) {
      out += std::to_string(e["transaction_id"].get<std::int64_t>()) + "/" +
             std::to_string(e["line_nr"].get<std::int64_t>()) + " " + e["amount"].get<std::string>() + " " +
             e["debit_credit"].get<std::string>() + "; ";
    }
    return out + "total " + std::to_string(reply["total"].get<std::int64_t>());
  }

  // "account: month actual, ..." for the months with a budget or an actual other than "0".
  std::string variance(int year) const {
    const Json reply = get_json("/api/v1/budgets/variance?company_id=klant&year=" + std::to_string(year));
    std::string out;
    for (const Json& item : reply["items"]) {
      out += item["account_id"].get<std::string>() + ":";
      for (const Json& m : item["months"]) {
        if (m["actual"] == "0" && m["budget"] == "0") continue;
        out += " " + std::to_string(m["month"].get<int>()) + " " + m["budget"].get<std::string>() + "/" +
               m["actual"].get<std::string>();
      }
      out += " = " + item["actual_total"].get<std::string>() + "; ";
    }
    return out;
  }

  // The opening balance, then the balance at the end of each period.
  std::string trend(int year) const {
    const Json reply = get_json("/api/v1/reports/liquidity-trend?company_id=klant&fiscal_year=" + std::to_string(year));
    std::string out = reply["opening_balance"].get<std::string>() + " |";
    for (const Json& value : reply["series"][0]["values"]) out += " " + value.get<std::string>();
    return out;
  }

  std::int64_t bank_first = 0;
  std::int64_t dollars = 0;
  std::int64_t odd = 0;
  std::int64_t both_sides = 0;
};

TEST_F(ReadAnswers, TheLedgerCardPagesInDateOrderWithTheCountOfTheYear) {
  const std::string b = std::to_string(bank_first);
  const std::string s = std::to_string(both_sides);
  const std::string d = std::to_string(dollars);
  const std::string o = std::to_string(odd);
  struct Case {
    std::string paging;
    std::string answer;
  };
  // The booking held back is left out; one day's bookings go by number, then by line.
  const Case cases[] = {
      {"per_page=2&page=1", b + "/1 121.00 Debit; " + s + "/1 5.00 Debit; total 5"},
      {"per_page=2&page=2", s + "/2 5.00 Credit; " + d + "/1 50.00 Debit; total 5"},
      {"per_page=2&page=3", o + "/2 12.345 Credit; total 5"},
      {"per_page=2&page=4", "total 5"},
      {"per_page=2&page=0", "total 5"},
      {"page=1", b + "/1 121.00 Debit; " + s + "/1 5.00 Debit; " + s + "/2 5.00 Credit; " + d + "/1 50.00 Debit; " + o +
                     "/2 12.345 Credit; total 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(card(kAnswerYear, c.paging), c.answer) << c.paging;
  const std::string last_year = card(kAnswerYear - 1, "page=0");
  EXPECT_EQ(last_year, "total 2");  // the opening entry and one booking
  EXPECT_EQ(card(kAnswerYear - 3, "page=1"), "total 0");
}

TEST_F(ReadAnswers, TheBudgetVarianceAddsUpThePostedMonthsOfTheYear) {
  // This year holds a line of three decimals, the year before only lines of two; revenue counts
  // its credit as positive, the dollar line its euro amount.
  EXPECT_EQ(variance(kAnswerYear),
            "1000: 3 0/-40.50 = -40.50; 1100: 2 0/121.00 3 0/45.10 7 0/-12.345 = 153.755; "
            "1300: 2 0/-121.00 7 0/60.00 = -61.00; 4000: 3 50.00/40.50 7 0/12.345 = 52.845; "
            "8000: 3 0/45.10 7 100.00/60.00 = 105.10; ");
  EXPECT_EQ(variance(kAnswerYear - 1),
            "1100: 11 0/-30.00 = -30.00; 1300: 6 0/121.00 = 121.00; 4000: 11 25.00/30.00 = 30.00; "
            "8000: 6 0/121.00 = 121.00; ");
}

TEST_F(ReadAnswers, TheLiquidityTrendStartsFromTheLatestOpeningEntry) {
  // Cash and bank only; the opening entry of last year stands in for every line before it.
  EXPECT_EQ(trend(kAnswerYear), "220.00 | 220.00 341.00 345.60 345.60 345.60 345.60 333.255 333.255 333.255 333.255 "
                          "333.255 333.255");
  EXPECT_EQ(trend(kAnswerYear - 1), "250.00 | 250.00 250.00 250.00 250.00 250.00 250.00 250.00 250.00 250.00 250.00 "
                              "220.00 220.00");
  EXPECT_EQ(trend(kAnswerYear - 2), "0 | 0 0 100.00 100.00 100.00 100.00 100.00 100.00 100.00 100.00 100.00 100.00");
}

}  // namespace
}  // namespace brevanto::testing
