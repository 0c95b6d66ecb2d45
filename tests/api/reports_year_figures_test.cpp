// The year comparison, monthly trend, missing-bookings and statistics reports over HTTP.

#include <gtest/gtest.h>

#include <chrono>

#include "ledger/journals.h"
#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Sets up only accounts and journals; each test makes its own bookings. Account 8500 has type
// Balance although its number lies among the result accounts, so a report that went by number
// instead of type would give other figures.
class YearFigures : public Reports {
 protected:
  YearFigures() {
    account("acme", "1100", "Bank", core::AccountType::Balance);
    account("acme", "4000", "Inkoop", core::AccountType::ProfitLoss);
    account("acme", "4100", "Huur", core::AccountType::ProfitLoss);
    account("acme", "8000", "Omzet", core::AccountType::ProfitLoss);
    account("acme", "8500", "Rente", core::AccountType::Balance);
    for (const auto& [id, type] : {std::pair{"VK", core::JournalType::Sales}, {"BNK", core::JournalType::Bank},
                                   {"KAS", core::JournalType::Cash}, {"MEM", core::JournalType::Memorial},
                                   {"BEGIN", core::JournalType::Opening}}) {
      // The description is built from the id, and the missing-bookings test builds the same text
      // for its expected items.
      ledger::create_journal(db.storage, {"acme", id, std::string("Dagboek ") + id, type});
    }
  }
  // Books in a chosen journal, which the trend and missing-bookings reports depend on. The date is
  // the tenth of the month of the period. Period 0 has no month, so it is dated 10 January while
  // the period stays 0.
  void book_in(const std::string& journal, int year, int period, const std::vector<Line>& lines,
               bool posted = true) const {
    book_on("acme", core::Date::from_ymd(year, period == 0 ? 1 : period, 10), year, static_cast<std::uint8_t>(period),
            lines, journal, posted);
  }

  // Today is 15 June 2025, by either clock.
  core::FixedClock clock{core::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 6 / 15}} + 12h};
};

// 4000 goes from 3.00 to 5.00; 4100 from 100.00 to 99.96; 8000 has movement in 2025 only;
// 1100 debits and credits of 2024 cancel out.
TEST_F(YearFigures, ComparisonSetsTwoYearsSideBySide) {
  // Percentages are cut off after one decimal, not rounded: 2.00 on 3.00 is 66.66... and gives
  // "66.6", and -0.04 on 100.00 gives "-0.0", keeping its sign. The divisor keeps its sign as
  // well: 8000 goes from -103.00 to -104.96, and -1.96 / -103.00 gives a positive "1.9". A first
  // year of 0.00, as for 1100, gives "0.0" instead of a division by zero.
  book("acme", 2024, 1, {{"4000", 'D', "3.00"}, {"4100", 'D', "100.00"}, {"1100", 'C', "103.00"}});
  book("acme", 2024, 2, {{"1100", 'D', "103.00"}, {"8000", 'C', "103.00"}});
  // Period 0 counts in the comparison, unlike in the monthly trend.
  book("acme", 2025, 0, {{"4000", 'D', "5.00"}, {"4100", 'D', "99.96"}, {"8000", 'C', "104.96"}});
  const Json report = get_json("/api/v1/reports/comparison?company_id=acme&year1=2024&year2=2025");
  const Json lines = Json::array({
      {{"account_id", "1100"}, {"description", "Bank"}, {"account_type", "Balance"}, {"year1_debit", "103.00"},
       {"year1_credit", "103.00"}, {"year1_balance", "0.00"}, {"year2_debit", "0"}, {"year2_credit", "0"},
       {"year2_balance", "0"}, {"difference", "0.00"}, {"percentage_change", "0.0"}},
      {{"account_id", "4000"}, {"description", "Inkoop"}, {"account_type", "ProfitLoss"}, {"year1_debit", "3.00"},
       {"year1_credit", "0"}, {"year1_balance", "3.00"}, {"year2_debit", "5.00"}, {"year2_credit", "0"},
       {"year2_balance", "5.00"}, {"difference", "2.00"}, {"percentage_change", "66.6"}},
      {{"account_id", "4100"}, {"description", "Huur"}, {"account_type", "ProfitLoss"}, {"year1_debit", "100.00"},
       {"year1_credit", "0"}, {"year1_balance", "100.00"}, {"year2_debit", "99.96"}, {"year2_credit", "0"},
       {"year2_balance", "99.96"}, {"difference", "-0.04"}, {"percentage_change", "-0.0"}},
      {{"account_id", "8000"}, {"description", "Omzet"}, {"account_type", "ProfitLoss"}, {"year1_debit", "0"},
       {"year1_credit", "103.00"}, {"year1_balance", "-103.00"}, {"year2_debit", "0"}, {"year2_credit", "104.96"},
       {"year2_balance", "-104.96"}, {"difference", "-1.96"}, {"percentage_change", "1.9"}},
  });
  // The totals add up debits and credits, not balances: for 2024 that is 3.00 + 100.00 + 103.00 =
  // 206.00 on either side.
  const Json expected = {{"type", "comparison"}, {"year1", 2024}, {"year2", 2025}, {"lines", lines},
                         {"totals", {{"year1_debit", "206.00"}, {"year1_credit", "206.00"},
                                     {"year2_debit", "104.96"}, {"year2_credit", "104.96"}}}};
  EXPECT_EQ(report.dump(), expected.dump());
  // The defaults are the local year before and the local year, each on its own.
  const Json defaulted = get_json("/api/v1/reports/comparison?company_id=acme&year2=2030");
  // The fixed clock stands in 2025, so year1 falls back to 2024. It is not derived from the year2
  // given, which would make it 2029.
  EXPECT_EQ(defaulted["year1"], 2024);
  EXPECT_EQ(defaulted["year2"], 2030);
  EXPECT_EQ(get("/api/v1/reports/comparison?company_id=acme&year1=2024x").status, 400);
}

// 2025: revenue of 1250.50 in period 2 and a credit note of 50.00 in period 3; costs of 80.00 in
// period 3; an opening entry (period 0, and two in the opening journal), a line on the
// balance account 8500 and a held-back booking do not count.
TEST_F(YearFigures, MonthlyTrendSeriesFollowTheKind) {
  book_in("VK", 2025, 2, {{"1100", 'D', "1250.50"}, {"8000", 'C', "1250.50"}});
  // Revenue is credit minus debit, so this debit makes the month negative, "-50.00", instead of
  // moving to the costs.
  book_in("VK", 2025, 3, {{"8000", 'D', "50.00"}, {"1100", 'C', "50.00"}});
  book_in("MEM", 2025, 3, {{"4000", 'D', "80.00"}, {"1100", 'C', "80.00"}});
  // Opening entries are left out in two ways: by period 0, as here, and by the type of their
  // journal, as in periods 4 and 2 below.
  book_in("BEGIN", 2025, 0, {{"8000", 'C', "999.00"}, {"1100", 'D', "999.00"}});
  book_in("BEGIN", 2025, 4, {{"8000", 'C', "999.00"}, {"1100", 'D', "999.00"}});
  book_in("BEGIN", 2025, 2, {{"8000", 'C', "0.125"}, {"1100", 'D', "0.125"}});  // nor its decimals
  // A credit on 8500 would show up as revenue in May if the report chose accounts by number.
  book_in("MEM", 2025, 5, {{"8500", 'C', "999.00"}, {"1100", 'D', "999.00"}});
  book_in("MEM", 2025, 6, {{"4000", 'D', "999.00"}, {"1100", 'C', "999.00"}}, /*posted=*/false);
  Json revenue = Json::array();
  Json costs = Json::array();
  // All twelve months are present; one without movement is "0", so a value's place in the list
  // gives its month.
  for (int p = 1; p <= 12; ++p) {
    revenue.push_back(p == 2 ? "1250.50" : p == 3 ? "-50.00" : "0");
    costs.push_back(p == 3 ? "80.00" : "0");
  }
  const Json omzet = {{"name", "Omzet"}, {"values", revenue}};
  const Json kosten = {{"name", "Kosten"}, {"values", costs}};
  struct Case {
    std::string kind;  // empty: none given
    Json series;
  };
  // The kind must match exactly. An unknown one such as "expenses" or "Revenue" is no error: the
  // year and the labels are still answered, with an empty list of series.
  const Case cases[] = {{"", {omzet, kosten}},         {"kind=both", {omzet, kosten}}, {"kind=revenue", {omzet}},
                        {"kind=expense", {kosten}},    {"kind=expenses", Json::array()},
                        {"kind=Revenue", Json::array()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Json trend = get_json("/api/v1/reports/monthly-trend?company_id=acme&fiscal_year=2025&" + c.kind);
    EXPECT_EQ(trend["fiscal_year"], 2025);
    EXPECT_EQ(trend["labels"].size(), 12u);
    EXPECT_EQ(trend["series"].dump(), c.series.dump());
  }
}

// 2024 is past: the sales journal has bookings only in December, the bank journal in every
// month but May (its May booking is held back), the cash journal none, the memorial journal
// none (never reported).
TEST_F(YearFigures, MissingBookingsListEmptyMonthsLatestFirstThenDormantJournals) {
  book_in("VK", 2024, 12, {{"1100", 'D', "10.00"}, {"8000", 'C', "10.00"}});
  for (int p = 1; p <= 12; ++p) {
    book_in("BNK", 2024, p, {{"1100", 'D', "10.00"}, {"8000", 'C', "10.00"}}, /*posted=*/p != 5);
  }
  // A booking in period 0 fills no month and does not wake the journal: KAS is still reported as
  // dormant. Such a journal gets one item instead of twelve empty months.
  book_in("KAS", 2024, 0, {{"1100", 'D', "10.00"}, {"8000", 'C', "10.00"}});
  const Json report = get_json("/api/v1/reports/missing-bookings?company_id=acme&fiscal_year=2024");
  Json expected_items = Json::array();
  const auto empty_month = [](const char* journal, const char* type, int period) {
    return Json{{"type", "empty_month"}, {"journal_id", journal}, {"journal_description", std::string("Dagboek ") + journal},
                {"journal_type", type}, {"period_number", period}, {"year", 2024}};
  };
  // Later months come first, and within a month the journals go by id, so BNK precedes VK in May.
  // That makes eleven items for VK, one for BNK and one for KAS, the count of 13.
  for (int p = 11; p >= 1; --p) {
    if (p == 5) expected_items.push_back(empty_month("BNK", "Bank", 5));
    expected_items.push_back(empty_month("VK", "Sales", p));
  }
  expected_items.push_back({{"type", "dormant_journal"}, {"journal_id", "KAS"}, {"journal_description", "Dagboek KAS"},
                            {"journal_type", "Cash"}, {"year", 2024}});
  EXPECT_EQ(report.dump(), Json({{"year", 2024}, {"count", 13}, {"items", expected_items}}).dump());

  // In June of the current year only January to May are checked; a later year has nothing.
  book_in("VK", 2025, 3, {{"1100", 'D', "10.00"}, {"8000", 'C', "10.00"}});
  // KAS and BNK have no bookings in 2025 either, so only the items of VK are collected. March is
  // booked and June is still running, which leaves 5, 4, 2 and 1.
  std::vector<int> periods;
  const Json current = get_json("/api/v1/reports/missing-bookings?company_id=acme");
  EXPECT_EQ(current["year"], 2025);
  for (const Json& item : current["items"]) {
    if (item["journal_id"] == "VK") periods.push_back(item["period_number"]);
  }
  EXPECT_EQ(periods, (std::vector<int>{5, 4, 2, 1}));
  EXPECT_EQ(get_json("/api/v1/reports/missing-bookings?company_id=acme&fiscal_year=2026").dump(),
            R"({"year":2026,"count":0,"items":[]})");
}

// Revenue 1000.00, expenses 1500.00, and 4100 with a credit balance of 20.00 after a
// correction: it adds to revenue. The balance account 8500 never counts.
TEST_F(YearFigures, StatisticsSumTheResultAccountsAndCountPendingMail) {
  // Whether an account adds to revenue or to expenses follows from the sign of its balance:
  // 1000.00 + 20.00 = 1020.00 revenue, and 1020.00 - 1500.00 = -480.00 profit.
  book("acme", 2025, 2, {{"1100", 'D', "1000.00"}, {"8000", 'C', "1000.00"}});
  book("acme", 2025, 3, {{"4000", 'D', "1500.00"}, {"1100", 'C', "1500.00"}});
  book("acme", 2025, 4, {{"1100", 'D', "20.00"}, {"4100", 'C', "20.00"}});
  // Would raise the revenue to 1090.00 if balance accounts took part.
  book("acme", 2025, 4, {{"1100", 'D', "70.00"}, {"8500", 'C', "70.00"}});
  {
    auto conn = db.storage.acquire();
    // Only the two pending messages count; the processed one does not.
    for (const auto& [uid, status] : {std::pair{1, "pending"}, {2, "pending"}, {3, "processed"}}) {
      storage::execute(*conn,
                       "INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) "
                       "VALUES ('acme', ?1, '2025-06-01 10:00:00', ?2)",
                       uid, status);
    }
  }
  // The number of pending messages does not depend on the year: the request for 2024 below also
  // gives 2, although the mail arrived in 2025. Without a year the fixed clock makes it 2025, so
  // the second answer equals the first.
  const Json stats = get_json("/api/v1/reports/stats?company_id=acme&fiscal_year=2025");
  EXPECT_EQ(stats.dump(), R"({"fiscal_year":2025,"revenue":"1020.00","expenses":"1500.00","profit":"-480.00",)"
                          R"("unbooked_transactions":2})");
  EXPECT_EQ(get_json("/api/v1/reports/stats?company_id=acme").dump(),
            R"({"fiscal_year":2025,"revenue":"1020.00","expenses":"1500.00","profit":"-480.00",)"
            R"("unbooked_transactions":2})");
  EXPECT_EQ(get_json("/api/v1/reports/stats?company_id=acme&fiscal_year=2024").dump(),
            R"({"fiscal_year":2024,"revenue":"0","expenses":"0","profit":"0","unbooked_transactions":2})");
}

}  // namespace
}  // namespace brevanto::testing
