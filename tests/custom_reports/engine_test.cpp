// The report engine over a hand-worked ledger (support/report_ledger.h): rows, cells, totals,
// variance, row order, insights, and the failures of its one statement.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "custom_reports/engine.h"
#include "custom_reports/wire.h"
#include "ledger/store.h"
#include "support/report_ledger.h"
#include "support/test_db.h"

namespace brevanto::custom_reports {
namespace {

constexpr const char* kLargest = "79228162514264337593543950335";

class ReportEngine : public ::testing::Test {
 protected:
  ReportEngine() { testing::fill_report_ledger(db.storage); }

  // The result's JSON, or "failure: " and the text.
  std::string run(const std::string& config) const {
    try {
      return json::to_json(build_report_sql(db.storage, "acme", json::read_body<ReportConfig>(config)));
    } catch (const ReportFailure& e) {
      return std::string("failure: ") + e.what();
    }
  }

  testing::TestDb db;
};

TEST_F(ReportEngine, TotalsPeriodsAndGroupings) {
  // 2024 per account, debit minus credit: 1300 1500 - 700 + 250; the unposted booking never counts.
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"total"},)"
                R"("filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"}}})"),
            R"({"columns":["Totaal"],"rows":[{"code":"8010","label":"8010","cells":["-250.00"]},)"
            R"({"code":"1300","label":"Debiteuren","cells":["1050.00"]},{"code":"4000","label":"Huur","cells":)"
            R"(["700.00"]},{"code":"8000","label":"Omzet","cells":["-1500.00"]}],"totals":["0.00"],"insights":[]})");
  // Per quarter and journal, debit totals.
  EXPECT_EQ(run(R"({"rows":{"type":"journal"},"columns":{"type":"period","granularity":"quarter"},)"
                R"("measure":"debit_total","filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"}}})"),
            R"({"columns":["Q1 2024","Q2 2024","Q3 2024","Q4 2024"],"rows":[{"code":"MEMO","label":"Memoriaal",)"
            R"("cells":["0.00","700.00","0.00","0.00"]},{"code":"VK","label":"Verkoop","cells":["1500.00","0.00",)"
            R"("0.00","250.00"]}],"totals":["1500.00","700.00","0.00","250.00"],"insights":[]})");
  // Two-digit account groups, line counts, by code descending.
  EXPECT_EQ(run(R"({"rows":{"type":"account_group","level":2},"columns":{"type":"total"},"measure":"line_count",)"
                R"("sort":{"by":"code","direction":"desc"},"filter":{"date_range":{"from":"2023-01-01","to":"2024-12-31"}}})"),
            R"({"columns":["Totaal"],"rows":[{"code":"80","label":"80","cells":["3.00"]},{"code":"40","label":"40",)"
            R"("cells":["2.00"]},{"code":"13","label":"13","cells":["5.00"]}],"totals":["10.00"],"insights":[]})");
  // Dimension rows: untagged lines form one row; a filter on the dimension keeps the tagged line only.
  EXPECT_EQ(run(R"({"rows":{"type":"dimension","dimension_id":"proj"},"columns":{"type":"total"},)"
                R"("measure":"credit_total","filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"}}})"),
            R"j({"columns":["Totaal"],"rows":[{"code":"(none)","label":"(geen tag)","cells":["950.00"]},)j"
            R"({"code":"P1","label":"Project 1","cells":["1500.00"]}],"totals":["2450.00"],"insights":[]})");
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":)"
                R"({"from":"2024-01-01","to":"2024-12-31"},"dimension_filters":[{"dimension_id":"proj","value_ids":["p1"]}]}})"),
            R"({"columns":["Totaal"],"rows":[{"code":"8000","label":"Omzet","cells":["-1500.00"]}],)"
            R"("totals":["-1500.00"],"insights":[]})");
}

TEST_F(ReportEngine, ComparisonWithVarianceOrderAndInsights) {
  const std::string cmp = R"({"rows":{"type":"account"},"measure":"credit_total","columns":{"type":"comparison",)"
                          R"("current_year":2024,"previous_year":2023,"include_variance":true})";
  EXPECT_EQ(run(cmp + R"(,"sort":{"by":"total","direction":"desc"}})"),
            std::string(R"({"columns":["2024","2023","Δ","%"],"rows":[)") +
                R"({"code":"8000","label":"Omzet","cells":["1500.00","1000.00","500.00","50.00"]},)" +
                R"({"code":"1300","label":"Debiteuren","cells":["700.00","1000.00","-300.00","-30.00"]},)" +
                R"({"code":"8010","label":"8010","cells":["250.00","0.00","250.00",")" + kLargest + R"("]},)" +
                R"({"code":"4000","label":"Huur","cells":["0.00","0.00","0.00",")" + kLargest + R"("]}],)" +
                R"("totals":["2450.00","2000.00","450.00","22.500"],"insights":[]})");

  const auto insights = build_report_sql(
      db.storage, "acme",
      json::read_body<ReportConfig>(cmp + R"(,"insights":{"enabled":true,"top_n":2}})"))
                            .insights;
  ASSERT_EQ(insights.size(), 2u);
  EXPECT_EQ(insights[0].sentence_nl, "Omzet is in jaar €500,00 (50%) hoger dan vorig jaar (nu €1500,00, was €1000,00).");
  EXPECT_EQ(insights[0].direction, "increase");
  EXPECT_EQ(insights[1].sentence_nl,
            "Debiteuren is in jaar €300,00 (30%) lager dan vorig jaar (nu €700,00, was €1000,00).");
  EXPECT_EQ(insights[1].direction, "decrease");

  // The new item; with an amount threshold of 0 also the row whose two cells are zero.
  const auto all = build_report_sql(
      db.storage, "acme",
      json::read_body<ReportConfig>(cmp + R"(,"insights":{"enabled":true,"amount_threshold":0,"top_n":9}})"))
                       .insights;
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].sentence_nl, "8010 heeft in jaar een nieuwe post van €250,00 (vorig jaar nog €0).");
  EXPECT_FALSE(all[2].pct.has_value());
  EXPECT_EQ(all[3].sentence_nl, "Huur heeft in jaar een nieuwe post van €0,00 (vorig jaar nog €0).");

  // A 50 percent change stays out above a threshold of 50.01; totals and periods get none.
  EXPECT_EQ(build_report_sql(db.storage, "acme",
                             json::read_body<ReportConfig>(
                                 cmp + R"(,"insights":{"enabled":true,"percent_threshold":50.01,"amount_threshold":400}})"))
                .insights.size(),
            0u);
  EXPECT_TRUE(build_report_sql(db.storage, "acme",
                               json::read_body<ReportConfig>(R"({"rows":{"type":"account"},"columns":{"type":)"
                                                             R"("total"},"insights":{"enabled":true}})"))
                  .insights.empty());

  // Monthly period comparison: pairs labelled by month.
  const auto months = build_report_sql(
      db.storage, "acme",
      json::read_body<ReportConfig>(
          R"({"rows":{"type":"account"},"measure":"credit_total","columns":{"type":"period_comparison",)"
          R"("granularity":"month","current_year":2024,"previous_year":2023,"include_variance":true},)"
          R"("insights":{"enabled":true,"top_n":1}})"));
  ASSERT_EQ(months.columns.size(), 48u);
  ASSERT_EQ(months.insights.size(), 1u);
  EXPECT_EQ(months.insights[0].sentence_nl, "Omzet heeft in feb een nieuwe post van €1500,00 (vorig jaar nog €0).");
}

TEST_F(ReportEngine, EmptySelectionRoundingAndBoundValues) {
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"comparison","current_year":2030,)"
                R"("previous_year":2031,"include_variance":true}})"),
            std::string(R"({"columns":["2030","2031","Δ","%"],"rows":[],"totals":["0","0","0",")") + kLargest +
                R"("],"insights":[]})");
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date, is_posted) VALUES ('acme', 9, 'MEMO', 'x', 1, 2022, '2022-01-05', 1)");
  for (int line : {1, 2}) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit) VALUES ('acme', 9, ?1, '9''x', '2022-01-05', 'r', '0.125', "
                     "'Debit')",
                     line);
  }
  // Each line becomes cents on its own: 0.13 + 0.13.
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_total",)"
                R"("filter":{"date_range":{"from":"2022-01-01","to":"2022-12-31"}}})"),
            R"({"columns":["Totaal"],"rows":[{"code":"9'x","label":"9'x","cells":["0.26"]}],"totals":["0.26"],)"
            R"("insights":[]})");
  // Quotes and SQL words are only ever compared as values.
  EXPECT_EQ(run(R"({"rows":{"type":"dimension","dimension_id":"x' OR '1'='1"},"columns":{"type":"total"},)"
                R"("filter":{"account_ids":["9'x"],"journal_ids":["MEMO'; DROP TABLE transactions; --"],)"
                R"("date_range":{"from":"2022-01-01","to":"9999-12-31"}}})"),
            R"({"columns":["Totaal"],"rows":[],"totals":["0"],"insights":[]})");
  // Dates are compared with the bookings' as text: a range of other texts is refused.
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"total"},)"
                R"("filter":{"date_range":{"from":"' OR 1=1 --","to":"9999"}}})"),
            "failure: error.report.invalid_date_range");
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":{"from":"","to":"x"}}})"),
            "failure: error.report.invalid_date_range");
}

TEST_F(ReportEngine, TooManyColumnsEndWithTheQueryError) {
  // 1970 to 2199 by month: more result columns than the database allows.
  const std::string out = run(R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
                              R"("filter":{"date_range":{"from":"1970-01-01","to":"2199-12-31"}}})");
  EXPECT_EQ(out.rfind("failure: query: ", 0), 0u) << out;
}

// A report by account over whole months reads the totals the database keeps per account and
// month: a cent put on a kept total shows in it. A kept total that is no exact integer, or a
// line of the company whose booking date is no plain date, sends the report to the lines.
TEST_F(ReportEngine, WholeMonthsReadTheKeptTotalsWhileTheyHoldEveryLineExactly) {
  const std::string report =
      R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_total",)"
      R"("filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"},"account_ids":["1300"]}})";
  const auto set_kept = [&](const std::string& value) {
    storage::execute(*db.storage.acquire(),
                     "UPDATE report_month_totals SET debit_cents = " + value +
                         " WHERE company_id = 'acme' AND month = '2024-02' AND account_id = '1300'");
  };
  const std::string lines = run(report);  // 1500.00 and 250.00 debited, the held booking left out
  EXPECT_NE(lines.find(R"("cells":["1750.00"])"), std::string::npos) << lines;
  set_kept("debit_cents + 1");
  EXPECT_NE(run(report).find(R"("cells":["1750.01"])"), std::string::npos);
  set_kept("debit_cents + 0.5");
  EXPECT_EQ(run(report), lines);
  set_kept("CAST(debit_cents - 0.5 AS INTEGER)");  // one cent off again
  auto conn = db.storage.acquire();
  storage::execute(*conn,
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date, is_posted) VALUES ('acme', 9, 'MEMO', 'x', 5, 2024, '2024-5-05', 1)");
  storage::execute(*conn,
                   "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                   "description, amount, debit_credit) VALUES "
                   "('acme', 9, 1, '4000', '2024-05-05', 'r', '1.00', 'Debit'), "
                   "('acme', 9, 2, '1300', '2024-05-05', 'r', '1.00', 'Credit')");
  EXPECT_EQ(run(report), lines);
  storage::execute(*conn, "DELETE FROM transactions WHERE company_id = 'acme' AND id = 9");
  EXPECT_NE(run(report).find(R"("cells":["1750.01"])"), std::string::npos);
  set_kept("debit_cents - 1");
  EXPECT_EQ(run(report), lines);
}

// Each line is turned into cents once, then counts in every column whose dates hold its own:
// the first and the last day of a month, a month without lines, and bookings of one account on
// several days that sum into one row.
TEST_F(ReportEngine, ColumnsTakeTheLinesOfTheirDates) {
  auto conn = db.storage.acquire();
  const struct {
    int id;
    const char* date;
    const char* amount;
  } extra[] = {{7, "2024-01-01", "0.125"}, {8, "2024-01-31", "0.125"}, {9, "2024-02-01", "10.004"},
               {10, "2024-12-31", "1.006"}};
  for (const auto& b : extra) {
    const std::string date = b.date;
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, is_posted) VALUES ('acme', ?1, 'MEMO', 'Boeking', ?2, 2024, ?3, 1)",
                     b.id, std::stoi(date.substr(5, 2)), date);
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit) VALUES ('acme', ?1, 1, '4000', ?2, 'regel', ?3, 'Debit'), "
                     "('acme', ?1, 2, '1300', ?2, 'regel', ?3, 'Credit')",
                     b.id, date, b.amount);
  }
  // Huur per month: January 0.13 + 0.13, February 10.00, May 700.00, December 1.01 (halves away
  // from zero, line by line); the year column takes them all.
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},"measure":)"
                R"("debit_total","filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"},"account_ids":["4000"]}})"),
            R"({"columns":["jan-2024","feb-2024","mrt-2024","apr-2024","mei-2024","jun-2024","jul-2024","aug-2024",)"
            R"("sep-2024","okt-2024","nov-2024","dec-2024"],"rows":[{"code":"4000","label":"Huur","cells":["0.26",)"
            R"("10.00","0.00","0.00","700.00","0.00","0.00","0.00","0.00","0.00","0.00","1.01"]}],"totals":["0.26",)"
            R"("10.00","0.00","0.00","700.00","0.00","0.00","0.00","0.00","0.00","0.00","1.01"],"insights":[]})");
  EXPECT_EQ(run(R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"year"},"measure":)"
                R"("debit_total","filter":{"date_range":{"from":"2023-01-01","to":"2024-12-31"},"account_ids":["4000"]}})"),
            R"({"columns":["2023","2024"],"rows":[{"code":"4000","label":"Huur","cells":["1000.00","711.27"]}],)"
            R"("totals":["1000.00","711.27"],"insights":[]})");
}

// Books spread as real books are: bookings on days and accounts drawn at random over two years,
// some held back, some moved to another day or held back after they were made. The report
// sums its lines per month of their booking's date; every cell must equal what the ledger
// gives for the account over the column's months (the periods of these books are the months).
class ReportOverSpreadBooks : public ::testing::Test {
 protected:
  static constexpr int kAccounts = 12;
  static constexpr int kBookings = 400;

  ReportOverSpreadBooks() {
    testing::add_test_companies(db.storage);
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT OR REPLACE INTO journals (company_id, id, description, journal_type) VALUES "
                     "('acme', 'VK', 'Verkoop', 'Sales'), ('acme', 'MEMO', 'Memoriaal', 'Memorial')");
    for (int a = 0; a < kAccounts; ++a) {
      accounts.push_back(std::to_string(1000 + 700 * a));
      storage::execute(*conn,
                       "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                       "VALUES ('acme', ?1, ?2, ?3)",
                       accounts.back(), "Rekening " + std::to_string(a), a % 2 == 0 ? "Balance" : "ProfitLoss");
    }
    std::mt19937 random(7);
    const auto draw = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const core::Date first = core::Date::from_ymd(2023, 1, 1);
    for (int id = 1; id <= kBookings; ++id) {
      const core::Date day = first.add_days(draw(730));
      const std::string amount = std::to_string(1 + draw(99'999)) + "." + std::to_string(10 + draw(90));
      storage::execute(*conn,
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date, is_posted) VALUES ('acme', ?1, ?2, 'Boeking', ?3, ?4, ?5, ?6)",
                       id, id % 3 == 0 ? "MEMO" : "VK", day.month(), day.year(), day.to_string(), id % 11 == 0 ? 0 : 1);
      const int debit = draw(kAccounts);
      const int credit = (debit + 1 + draw(kAccounts - 1)) % kAccounts;
      storage::execute(*conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit) VALUES ('acme', ?1, 1, ?2, ?3, 'regel', "
                       "?4, 'Debit'), ('acme', ?1, 2, ?5, ?3, 'regel', ?4, 'Credit')",
                       id, accounts[debit], day.to_string(), amount, accounts[credit]);
    }
    // Changes after the fact: some bookings move to a day drawn again, some are held back.
    for (int id = 5; id <= kBookings; id += 10) {
      const core::Date day = first.add_days(draw(730));
      storage::execute(*conn,
                       "UPDATE transactions SET date = ?2, fiscal_year = ?3, period_number = ?4 "
                       "WHERE company_id = 'acme' AND id = ?1",
                       id, day.to_string(), day.year(), day.month());
    }
    storage::execute(*conn, "UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id % 13 = 0");
  }

  // The ledger's debit minus credit of the account over the months first to last of the year.
  core::Decimal ledger_net(const std::string& account, std::int32_t year, unsigned first, unsigned last) const {
    const auto up_to = [&](unsigned month) {
      return ledger::account_balance(db.storage, "acme", account, year, static_cast<std::uint8_t>(month)).balance;
    };
    return up_to(last) - (first > 1 ? up_to(first - 1) : core::Decimal());
  }

  // The same over the months of a column, "YYYY-MM" to "YYYY-MM" (one year at most here), or
  // over 2023 and 2024 for a column of every date.
  core::Decimal ledger_net(const std::string& account, const ReportColumn& column) const {
    if (column.all_dates) return ledger_net(account, 2023, 1, 12) + ledger_net(account, 2024, 1, 12);
    const auto year = static_cast<std::int32_t>(std::stoi(column.first_month.substr(0, 4)));
    return ledger_net(account, year, static_cast<unsigned>(std::stoi(column.first_month.substr(5))),
                      static_cast<unsigned>(std::stoi(column.last_month.substr(5))));
  }

  testing::TestDb db;
  std::vector<std::string> accounts;
};

TEST_F(ReportOverSpreadBooks, EveryCellEqualsTheLedgersFigureForItsMonths) {
  const char* const column_layouts[] = {
      R"({"type":"period","granularity":"month"},"filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"}})",
      R"({"type":"period","granularity":"quarter"},"filter":{"date_range":{"from":"2023-01-01","to":"2024-12-31"}})",
      R"({"type":"comparison","current_year":2024,"previous_year":2023,"include_variance":true})",
      R"({"type":"period_comparison","granularity":"month","current_year":2024,"previous_year":2023})",
      R"({"type":"total"},"filter":{"date_range":{"from":"2023-01-01","to":"2024-12-31"}})",
  };
  for (const char* layout : column_layouts) {
    SCOPED_TRACE(layout);
    const ReportConfig config =
        json::read_body<ReportConfig>(std::string(R"({"rows":{"type":"account"},"columns":)") + layout + "}");
    const DateBounds bounds = report_date_bounds(config);
    const std::vector<ReportColumn> columns = report_columns(config.columns, bounds.from, bounds.to);
    const ReportResult result = build_report_sql(db.storage, "acme", config);
    ASSERT_EQ(result.rows.size(), accounts.size());
    for (const ReportRow& row : result.rows) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].kind != ColumnKind::Sum) continue;
        EXPECT_EQ(row.cells[i], ledger_net(row.code, columns[i])) << row.code << " " << result.columns[i];
      }
    }
  }
}

// Rows by journal join the lines to their bookings; over both journals the debit totals are
// the ledger's debits of each year.
TEST_F(ReportOverSpreadBooks, JournalRowsTotalTheLedgersDebits) {
  const ReportResult result = build_report_sql(
      db.storage, "acme",
      json::read_body<ReportConfig>(R"({"rows":{"type":"journal"},"measure":"debit_total","columns":)"
                                    R"({"type":"comparison","current_year":2024,"previous_year":2023}})"));
  ASSERT_EQ(result.rows.size(), 2u);
  for (const std::int32_t year : {2024, 2023}) {
    core::Decimal debits;
    for (const ledger::AccountTotals& totals : ledger::year_totals(db.storage, "acme", year)) debits += totals.debit;
    EXPECT_EQ(result.totals[year == 2024 ? 0 : 1], debits) << year;
  }
}

}  // namespace
}  // namespace brevanto::custom_reports
