/*
 * Checks fiscal periods against a test database: laying out a year's months, looking them up,
 * closing and counting them, finding the period of a date and deciding which periods refuse
 * bookings. A start-month setting has to be written before create_fiscal_periods runs, because the
 * dates are fixed when the rows are made and later settings leave existing rows alone. Rows come
 * from the store's own functions or, for states those do not give by themselves, such as a lone
 * closed month, from a plain insert by the fixture. Closing works on existing rows, so tests
 * create a period before closing it.
 */
#include <gtest/gtest.h>

#include "companies/fiscal_year.h"
#include "companies/store.h"
#include "core/error.h"
#include "journal/store.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::Date;
using core::DomainError;
using core::PeriodStatus;
using companies::ensure_company;
using storage::execute;
using storage::query_int;
using storage::SqliteStorage;

// GoogleTest builds a new fixture for each test, so settings and periods written by one test do
// not reach the next.
class PeriodStoreTest : public ::testing::Test {
 protected:
  // The extra company "other" serves as the control: tests change acme's periods and then check
  // that those of "other" kept their own state.
  PeriodStoreTest() {
    testing::add_test_companies(storage());
    companies::ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  // The value is stored as raw text, so malformed settings can be tried as well. OR REPLACE lets a
  // test set the month again for the same company without hitting the existing row.
  void set_start_month(const std::string& company, const std::string& value) const {
    execute(*storage().acquire(),
            "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, 'fiscal_year_start_month', ?2)",
            company, value);
  }
  // Writes one row past the store's functions, for instance period 0 alone or a month that is
  // closed from the start. The dates are the same whatever the year and period, so such rows suit
  // tests on numbers and statuses, not lookups by date.
  void insert_period(const std::string& company, int year, int period, const char* status = "Open") const {
    execute(*storage().acquire(),
            "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
            "status) VALUES (?1, ?2, ?3, 'Opening', '2024-01-01', '2024-01-01', ?4)",
            company, year, period, status);
  }

  testing::TestDb db;
};

TEST_F(PeriodStoreTest, GetGivesAbsentOrTheStoredRow) {
  EXPECT_FALSE(get_fiscal_period(storage(), "acme", 2024, 3).has_value());
  create_fiscal_periods(storage(), "acme", 2024);
  close_fiscal_period(storage(), "acme", 2024, 3);

  const auto closed = get_fiscal_period(storage(), "acme", 2024, 3);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, (core::FiscalPeriod{"acme", 2024, 3, "Periode 3", Date::from_ymd(2024, 3, 1),
                                         Date::from_ymd(2024, 3, 31), PeriodStatus::Closed}));
  EXPECT_EQ(get_fiscal_period(storage(), "acme", 2024, 4)->status, PeriodStatus::Open);
  EXPECT_FALSE(get_fiscal_period(storage(), "other", 2024, 3).has_value());
}

TEST_F(PeriodStoreTest, PeriodOfADateIsTheFiscalPeriodHoldingIt) {
  const auto key_of = [&](int y, unsigned m, unsigned d) {
    const PeriodKey key = period_of_date(storage(), "acme", Date::from_ymd(y, m, d));
    return std::to_string(key.fiscal_year) + "/" + std::to_string(key.period_number);
  };
  EXPECT_EQ(key_of(2025, 2, 10), "2025/2");  // no periods: the calendar month
  set_start_month("acme", "4");
  create_fiscal_periods(storage(), "acme", 2024);
  EXPECT_EQ(key_of(2024, 4, 1), "2024/1");
  // With a year that starts in April, April 2024 is period 1, January 2025 is period 10 and
  // February 2025 is period 11, still of fiscal year 2024.
  EXPECT_EQ(key_of(2025, 2, 10), "2024/11");
  EXPECT_EQ(key_of(2025, 3, 31), "2024/12");
  // This day lies just before 1 April, so no row holds it and the calendar month is the fallback.
  // The result 2024/3 is also the key of June 2024, the third month from April.
  EXPECT_EQ(key_of(2024, 3, 31), "2024/3");  // before the first period
  EXPECT_EQ(period_of_date(storage(), "other", Date::from_ymd(2025, 2, 10)).period_number, 2);
  // The opening, period 0, shares the first day of period 1 and is the period of no date.
  {
    // The completion writes in the caller's transaction, so the commit is what makes period 0
    // visible to the lookups below, which use connections of their own.
    storage::DbTransaction db = storage().begin();
    companies::complete_fiscal_periods(storage(), "acme", 2024, db);
    db.commit();
  }
  ASSERT_TRUE(get_fiscal_period(storage(), "acme", 2024, 0).has_value());
  // Periods 0 and 1 now both begin on 1 April 2024, so a search by date alone could find either;
  // period 1 has to win.
  EXPECT_EQ(key_of(2024, 4, 1), "2024/1");
}

TEST_F(PeriodStoreTest, StartMonthSetting) {
  struct Case {
    std::optional<std::string> value;  // absent: no row for the company
    unsigned first_month;
  };
  // One leading plus sign is accepted, spaces are not. Numbers above 12 become 12, while zero and
  // unreadable text give January. The largest unsigned 32-bit number, 4294967295, still counts as
  // a number and becomes 12; one more overflows and falls back to 1.
  const std::vector<Case> cases = {
      {std::nullopt, 1}, {"1", 1},  {"0", 1},   {"7", 7},   {"+7", 7},  {"12", 12},
      {"13", 12},        {"99", 12}, {"7 ", 1}, {" 7", 1},  {"abc", 1}, {"", 1},
      {"-3", 1},         {"++7", 1}, {"4294967295", 12},   {"4294967296", 1},
  };
  int year = 2000;
  for (const Case& c : cases) {
    // A new year for each case, because creation keeps existing rows and a reused year would still
    // show the previous case's month. The setting itself stays from case to case, so the case
    // without a row has to come first.
    ++year;
    if (c.value) set_start_month("acme", *c.value);
    create_fiscal_periods(storage(), "acme", year);
    const auto periods = list_fiscal_periods(storage(), "acme", year);
    ASSERT_EQ(periods.size(), 12u) << c.value.value_or("(none)");
    EXPECT_EQ(periods[0].start_date.month(), c.first_month) << c.value.value_or("(none)");
    EXPECT_EQ(periods[0].start_date.year(), year);
  }
}

TEST_F(PeriodStoreTest, CompanySettingFallsBackToDefaultCompany) {
  set_start_month("default", "4");
  create_fiscal_periods(storage(), "acme", 2024);
  EXPECT_EQ(get_fiscal_period(storage(), "acme", 2024, 1)->start_date, Date::from_ymd(2024, 4, 1));
  // From here acme has a setting of its own, which wins over the default company's. The check
  // moves to 2025 because the rows of 2024 are already laid out from April.
  set_start_month("acme", "10");
  create_fiscal_periods(storage(), "acme", 2025);
  EXPECT_EQ(get_fiscal_period(storage(), "acme", 2025, 1)->start_date, Date::from_ymd(2025, 10, 1));
}

TEST_F(PeriodStoreTest, MonthlyLayout) {
  struct Case {
    const char* start_month;
    int period;
    Date start;
    Date end;
  };
  // The calendar month is the start month plus the period minus one, running on into the next year
  // past 12. With start month 7, period 8 gives 14, so February 2025 with 28 days; with start
  // month 1, period 2 is February 2024, a leap month of 29 days.
  const std::vector<Case> cases = {
      {"7", 1, Date::from_ymd(2024, 7, 1), Date::from_ymd(2024, 7, 31)},
      {"7", 6, Date::from_ymd(2024, 12, 1), Date::from_ymd(2024, 12, 31)},
      {"7", 7, Date::from_ymd(2025, 1, 1), Date::from_ymd(2025, 1, 31)},
      {"7", 8, Date::from_ymd(2025, 2, 1), Date::from_ymd(2025, 2, 28)},
      {"7", 12, Date::from_ymd(2025, 6, 1), Date::from_ymd(2025, 6, 30)},
      {"1", 2, Date::from_ymd(2024, 2, 1), Date::from_ymd(2024, 2, 29)},
      {"1", 4, Date::from_ymd(2024, 4, 1), Date::from_ymd(2024, 4, 30)},
      {"1", 12, Date::from_ymd(2024, 12, 1), Date::from_ymd(2024, 12, 31)},
      {"12", 1, Date::from_ymd(2024, 12, 1), Date::from_ymd(2024, 12, 31)},
      {"12", 2, Date::from_ymd(2025, 1, 1), Date::from_ymd(2025, 1, 31)},
      {"12", 12, Date::from_ymd(2025, 11, 1), Date::from_ymd(2025, 11, 30)},
  };
  // One company per start month.
  for (const char* month : {"1", "7", "12"}) {
    const std::string company = std::string("m") + month;
    companies::ensure_company(storage(), company, company);
    set_start_month(company, month);
    create_fiscal_periods(storage(), company, 2024);
  }
  for (const Case& c : cases) {
    const std::string company = std::string("m") + c.start_month;
    const auto period = get_fiscal_period(storage(), company, 2024, static_cast<std::uint8_t>(c.period));
    ASSERT_TRUE(period.has_value());
    EXPECT_EQ(period->start_date, c.start) << c.start_month << " " << c.period;
    EXPECT_EQ(period->end_date, c.end) << c.start_month << " " << c.period;
    EXPECT_EQ(period->description, "Periode " + std::to_string(c.period));
    // The fiscal year is the one in which period 1 starts, also for periods whose dates fall in
    // 2025.
    EXPECT_EQ(period->fiscal_year, 2024);
    EXPECT_EQ(period->status, PeriodStatus::Open);
  }
}

TEST_F(PeriodStoreTest, RunningTwiceKeepsExistingRows) {
  create_fiscal_periods(storage(), "acme", 2024);
  close_fiscal_period(storage(), "acme", 2024, 5);
  // With this setting a fresh layout would start in July, so the second creation would show at
  // once if it moved existing rows instead of leaving them.
  set_start_month("acme", "7");
  const auto before = list_fiscal_periods(storage(), "acme", 2024);
  create_fiscal_periods(storage(), "acme", 2024);
  EXPECT_EQ(list_fiscal_periods(storage(), "acme", 2024), before);
  // The list starts at period 1 here, as creation adds no period 0, so index 4 is period 5. It
  // must not be reopened.
  EXPECT_EQ(before[4].status, PeriodStatus::Closed);
}

TEST_F(PeriodStoreTest, UnknownCompanyIsRefusedAndWritesNothing) {
  try {
    create_fiscal_periods(storage(), "ghost", 2024);
    FAIL() << "expected a storage error";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
    EXPECT_NE(e.text().find("company_id does not reference an existing company"), std::string::npos) << e.text();
  }
  // Counts the rows of all companies, so a year written in part before the refusal would show up
  // here.
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM fiscal_periods"), 0);
}

TEST_F(PeriodStoreTest, YearOutsideTheCalendarIsRefused) {
  // The year fits an int but lies beyond the dates the calendar can hold, so the refusal has to
  // come without leaving rows.
  EXPECT_THROW(create_fiscal_periods(storage(), "acme", 2'000'000'000), DomainError);
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM fiscal_periods"), 0);
}

TEST_F(PeriodStoreTest, ListIsInNumericOrder) {
  // Inserted out of order on purpose. Sorted as text the numbers would come back as 0, 1, 10, 11,
  // 2.
  for (int p : {10, 2, 0, 11, 1}) insert_period("acme", 2024, p);
  insert_period("acme", 2023, 3);
  std::vector<int> numbers;
  for (const auto& period : list_fiscal_periods(storage(), "acme", 2024)) numbers.push_back(period.period_number);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 10, 11}));
  EXPECT_TRUE(list_fiscal_periods(storage(), "acme", 1999).empty());
}

TEST_F(PeriodStoreTest, ClosingAndCounting) {
  EXPECT_EQ(period_status_counts(storage(), "acme", 2024), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  EXPECT_NO_THROW(close_fiscal_year(storage(), "acme", 2024));  // no periods: nothing to do
  EXPECT_NO_THROW(close_fiscal_period(storage(), "acme", 2024, 1));

  // Creation has to accept a year that already has a row: period 0 stays and twelve months join
  // it, which gives the 13 open periods counted below.
  insert_period("acme", 2024, 0);
  create_fiscal_periods(storage(), "acme", 2024);
  create_fiscal_periods(storage(), "acme", 2025);
  create_fiscal_periods(storage(), "other", 2024);
  close_fiscal_period(storage(), "acme", 2025, 1);
  close_fiscal_period(storage(), "other", 2024, 2);
  // The pair holds the open count first and the closed count second.
  EXPECT_EQ(period_status_counts(storage(), "acme", 2024), std::make_pair(std::int64_t{13}, std::int64_t{0}));
  EXPECT_EQ(count_closed_periods(storage(), "acme"), 1);

  close_fiscal_year(storage(), "acme", 2024);
  EXPECT_EQ(period_status_counts(storage(), "acme", 2024), std::make_pair(std::int64_t{0}, std::int64_t{13}));
  EXPECT_EQ(period_status_counts(storage(), "acme", 2025), std::make_pair(std::int64_t{11}, std::int64_t{1}));
  // This count runs over all years of one company: 13 closed rows in 2024 plus period 1 of 2025
  // make 14. The closed period of "other" stays out of it.
  EXPECT_EQ(count_closed_periods(storage(), "acme"), 14);
  EXPECT_EQ(count_closed_periods(storage(), "other"), 1);
}

TEST_F(PeriodStoreTest, CompletingAYearAddsPeriodZeroAndTheMonthsItLacks) {
  set_start_month("acme", "4");
  // The year begins with a single closed month, so completing it has to fill in the rows on both
  // sides without touching this one.
  insert_period("acme", 2024, 5, "Closed");
  const auto complete = [&] {
    storage::DbTransaction db = storage().begin();
    companies::complete_fiscal_periods(storage(), "acme", 2024, db);
    db.commit();
  };
  complete();
  // Puts numbers and statuses into one string, with a "c" behind a closed period, so a missing,
  // doubled, misplaced or reopened row shows in a single comparison.
  const auto periods = [&] {
    std::string out;
    for (const auto& p : list_fiscal_periods(storage(), "acme", 2024)) {
      out += std::to_string(p.period_number) + (p.status == PeriodStatus::Closed ? "c " : " ");
    }
    return out;
  };
  EXPECT_EQ(periods(), "0 1 2 3 4 5c 6 7 8 9 10 11 12 ");
  const auto zero = get_fiscal_period(storage(), "acme", 2024, 0);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->description, "Periode 0");
  // Period 0 lasts one day, the first day of period 1, and so follows the start month: 1 April
  // here, not 1 January.
  EXPECT_EQ(zero->start_date, Date::from_ymd(2024, 4, 1));
  EXPECT_EQ(zero->end_date, Date::from_ymd(2024, 4, 1));
  // Completing a complete year must change nothing, neither doubling rows nor reopening period 5.
  complete();
  EXPECT_EQ(periods(), "0 1 2 3 4 5c 6 7 8 9 10 11 12 ");
  EXPECT_TRUE(list_fiscal_periods(storage(), "other", 2024).empty());
}

// A period is closed by its own row, or by its year once the year's twelve months are closed
// and none of its rows is open: then every period number of the year is, with or without a row.
TEST_F(PeriodStoreTest, WhichPeriodsRefuseBookings) {
  create_fiscal_periods(storage(), "acme", 2024);
  create_fiscal_periods(storage(), "other", 2024);
  close_fiscal_period(storage(), "acme", 2024, 3);
  insert_period("acme", 2023, 5, "Closed");  // a closed month alone closes no year
  struct Case {
    std::string company;
    std::int32_t year;
    std::uint8_t period;
    bool while_open;        // one period of the year closed
    bool once_all_closed;   // every row of acme's 2024 closed
  };
  // Periods 0 and 13 of acme's 2024 have no row, so they show the rule for the year: open while
  // one month is closed, refused once all twelve are. In 2023 only period 5 exists, so period 6
  // stays open in both rounds. The rows of "other" stay open whatever acme closes.
  const std::vector<Case> cases = {
      {"acme", 2024, 3, true, true},    {"acme", 2024, 4, false, true},  {"acme", 2024, 0, false, true},
      {"acme", 2024, 13, false, true},  {"acme", 2023, 5, true, true},   {"acme", 2023, 6, false, false},
      {"acme", 2025, 0, false, false},
      {"other", 2024, 0, false, false}, {"other", 2024, 3, false, false},
  };
  // Runs the same table before and after the year is closed; the flag picks the column that holds
  // the expected answers.
  const auto check = [&](bool all_closed) {
    for (const Case& c : cases) {
      EXPECT_EQ(companies::period_closed(*storage().acquire(), c.company, c.year, c.period),
                all_closed ? c.once_all_closed : c.while_open)
          << c.company << " " << c.year << "/" << int{c.period} << (all_closed ? " all closed" : " one closed");
    }
  };
  check(false);
  EXPECT_FALSE(companies::year_closed(*storage().acquire(), "acme", 2024));
  close_fiscal_year(storage(), "acme", 2024);
  check(true);
  EXPECT_TRUE(companies::year_closed(*storage().acquire(), "acme", 2024));
  EXPECT_FALSE(companies::year_closed(*storage().acquire(), "acme", 2023));
}

}  // namespace
}  // namespace brevanto::journal
