#include "checks/checks/vat_consistency.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "checks_fixture.h"

namespace brevanto::checks {
namespace {

using testing::credit;
using testing::debit;
using testing::make_booking;

class VatConsistencyTest : public ChecksTest {
 protected:
  // A sales booking of the relation: revenue on 8000, VAT on 1600.
  core::Transaction sale(const std::string& date, const std::string& revenue, const std::string& vat,
                         const std::string& relation = "R1") {
    const auto total = core::Decimal::parse(revenue) + core::Decimal::parse(vat);
    return make_booking("acme", date,
                        {debit("1300", total.to_string(), relation), credit("8000", revenue, relation),
                         credit("1600", vat, relation)});
  }
  void history(int count, const std::string& revenue, const std::string& vat, const std::string& relation = "R1") {
    for (int i = 0; i < count; ++i) store(sale("2024-0" + std::to_string(i + 1) + "-15", revenue, vat, relation));
  }
  VatRateConsistencyCheck check;
};

TEST_F(VatConsistencyTest, PercentagesAndThreshold) {
  struct Case {
    int history_count;
    const char* hist_revenue;
    const char* hist_vat;
    const char* revenue;
    const char* vat;
    const char* expected;  // "" for no warning
  };
  const Case cases[] = {
      {3, "100", "9", "100.00", "21.00",
       R"([{"check_name":"vat_rate_consistency","severity":"warning","message_key":"check.vat_rate_consistency.diff",)"
       R"("params":{"relation_id":"R1","current_pct":21,"history_pct":9,"history_txs":3}}])"},
      {3, "100", "16", "100.00", "21.00", R"("current_pct":21,"history_pct":16)"},  // exactly 5 apart
      {3, "100", "17", "100.00", "21.00", ""},                                     // 4 apart
      {2, "100", "9", "100.00", "21.00", ""},                                      // too little history
      // 20.5 rounds half to even for the booking, half away from zero for the history.
      {3, "200", "41", "200.00", "41.00", ""},
      {3, "200", "49", "200.00", "41.00", R"("current_pct":20,"history_pct":25)"},  // 24.5 -> 25
      {3, "200", "32", "200.00", "41.00", ""},                                      // 20.5 -> 20, 16: 4 apart
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case with a relation of its own, so the histories stay apart.
    const std::string relation = "R" + std::to_string(++n);
    history(c.history_count, c.hist_revenue, c.hist_vat, relation);
    const std::string text = json_of(post_and_run(check, sale("2024-06-20", c.revenue, c.vat, relation)));
    if (*c.expected == '\0') {
      EXPECT_EQ(text, "[]") << relation;
    } else {
      EXPECT_NE(text.find(c.expected), std::string::npos) << relation << ": " << text;
    }
  }
}

TEST_F(VatConsistencyTest, HistoryWindowIsTheHalfYearBeforeTheDay) {
  // On the booking's own day and 181 days before it: outside the window.
  for (const char* date : {"2024-06-20", "2023-12-22", "2023-12-23", "2024-06-19", "2024-03-01"}) {
    store(sale(date, "100", "9"));
  }
  const auto warnings = post_and_run(check, sale("2024-06-20", "100.00", "21.00"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].params[3].second, ParamValue(std::int64_t{3}));
}

TEST_F(VatConsistencyTest, WhatIsLeftOut) {
  history(3, "100", "9");
  // No relation on the first relation-bearing line, or an empty one.
  EXPECT_TRUE(post_and_run(check, make_booking("acme", "2024-06-20",
                                               {debit("1300", "121"), credit("8000", "100"), credit("1600", "21")}))
                  .empty());
  EXPECT_TRUE(post_and_run(check, make_booking("acme", "2024-06-20",
                                               {debit("1300", "121", ""), credit("8000", "100", "R1"),
                                                credit("1600", "21", "R1")}))
                  .empty());
  // Debit lines only: no revenue.
  EXPECT_TRUE(post_and_run(check, make_booking("acme", "2024-06-20", {debit("4000", "121", "R1"), debit("1600", "0")}))
                  .empty());
  // A VAT-payable account that is also revenue counts as VAT: 21 VAT on 100 revenue.
  EXPECT_EQ(keys_of(post_and_run(check, make_booking("acme", "2024-06-20",
                                                     {debit("1300", "121", "R1"), credit("8000", "100", "R1"),
                                                      credit("8100", "21", "R1")}))),
            (std::vector<std::string>{"check.vat_rate_consistency.diff"}));
}

// The two history reads as they were before, kept here as the model: from the relation's lines
// to their bookings, the bookings' dates in the window.
constexpr const char* kRowByRowCount =
    "SELECT COUNT(DISTINCT t.id) FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4";
constexpr const char* kRowByRowSums =
    "SELECT l.account_id, l.debit_credit, l.amount FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4";

// Over histories of every kind (lines on the window's ends and just outside, debit lines, lines of
// other relations and of another company, a VAT-payable account that is also revenue, amounts
// the kept days cannot hold exactly, amounts whose cents sum past 64 bits), the counts and sums
// taken from the index and the kept days are those of the rows read one by one.
TEST_F(VatConsistencyTest, TheSumsFromTheIndexAreThoseOfTheRowsOneByOne) {
  testing::add_account(storage(), "default", "8000", "Omzet", core::AccountType::ProfitLoss);
  const char* const dates[] = {"2023-12-22", "2023-12-23", "2024-01-31", "2024-03-15", "2024-06-19", "2024-06-20"};
  int n = 0;
  for (const char* date : dates) {
    ++n;
    store(sale(date, std::to_string(100 * n), std::to_string(9 * n) + ".25"));
    store(sale(date, "50", "10.50", "R2"));
    store(make_booking("acme", date,
                       {debit("4000", std::to_string(n) + ".10", "R1"), credit("1600", "3.30", "R1"),
                        credit("8100", "7.70", "R1"), credit("1300", std::to_string(n) + ".10")}));
    store(make_booking("default", date, {debit("1300", "121", "R1"), credit("8000", "100", "R1")}));
    // Amounts the kept days hold only as odd ones, beside plain ones of one decimal.
    store(make_booking("acme", date,
                       {debit("1300", "20.625", "R1"), credit("8000", "10.125", "R1"), credit("1600", "10.5", "R1")}));
    // The largest amounts the books take, whose cents in the window sum past 64 bits.
    for (int i = 0; i < 24; ++i) {
      store(make_booking("acme", date,
                         {debit("1300", "999999999999999.99"), credit("8000", "999999999999999.99", "R3")}));
    }
  }
  // What the accounts count as: the VAT-payable ones (8100 also a revenue account) and revenue.
  const std::map<std::string, std::map<std::string, std::string>> kinds = {
      {"acme", {{"1600", "vat"}, {"8100", "vat"}, {"8000", "revenue"}, {"4000", "revenue"}}},
      {"default", {{"8000", "revenue"}}}};
  const auto statements = vat_consistency_statements();
  const std::string from = "2023-12-23", to = "2024-06-19";
  for (const std::string relation : {"R1", "R2", "R3"}) {
    for (const std::string company : {"acme", "default"}) {
      SCOPED_TRACE(relation + " of " + company);
      const auto& accounts = kinds.at(company);
      auto conn = storage().acquire();
      EXPECT_EQ(storage::query_int(*conn, statements.at("kHistoryCount"), company, from, to, relation),
                storage::query_int(*conn, kRowByRowCount, company, from, to, relation));
      double vat = 0, revenue = 0;
      storage::query(
          *conn, kRowByRowSums,
          [&](const storage::Row& row) {
            const auto kind = accounts.find(row.text_at(0).value_or(""));
            if (row.text_at(1) != "Credit" || kind == accounts.end()) return;
            (kind->second == "vat" ? vat : revenue) += std::stod(row.text_at(2).value_or("0"));
          },
          company, from, to, relation);
      storage::query(
          *conn, statements.at("kHistorySums"),
          [&](const storage::Row& row) {
            EXPECT_DOUBLE_EQ(row.real("hist_vat"), vat);
            EXPECT_DOUBLE_EQ(row.real("hist_revenue"), revenue);
          },
          company, from, to, relation);
    }
  }
}

// The sums read a row per day and account of the relation's window, by the key of the kept days,
// however many lines the relation has, and the lines of a day and account only by both.
TEST_F(VatConsistencyTest, TheSumsReadTheKeptDaysOfTheWindow) {
  std::string plan;
  storage::query(
      *storage().acquire(), "EXPLAIN QUERY PLAN " + std::string(vat_consistency_statements().at("kHistorySums")),
      [&](const storage::Row& row) { plan += row.text("detail") + "\n"; }, "acme", "2024-01-01", "2024-06-30", "R1");
  EXPECT_NE(plan.find("SEARCH relation_credit_days USING PRIMARY KEY (company_id=? AND relation_id=? AND day>? AND "
                      "day<?)"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("SEARCH l USING COVERING INDEX idx_tl_relation_accounts (company_id=? AND relation_id=? AND "
                      "debit_credit=? AND account_id=? AND tx_date=?)"),
            std::string::npos)
      << plan;
  for (const char* whole : {"SCAN relation_credit_days\n", "SCAN d\n", "SCAN l\n"}) {
    EXPECT_EQ(plan.find(whole), std::string::npos) << plan;
  }
}

}  // namespace
}  // namespace brevanto::checks
