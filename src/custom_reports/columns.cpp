/*
 * Expands a report's column layout into the flat list of columns its cells follow. report_columns
 * picks a builder for the layout, and the period and year builders hand a first and last day to
 * sum, which derives the SQL condition and the month bounds from that one pair so that they agree.
 * Variance columns refer to other columns by position, so they are appended right after the two
 * sums they compare. The result depends on the clock only where a date is absent or does not
 * parse.
 */
#include "custom_reports/columns.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/date.h"

namespace brevanto::custom_reports {
namespace {

// Padded to four digits because dates are compared as text: year 987 becomes "0987", which sorts
// before "2024".
std::string year_text(std::int64_t y) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(y));
  return buf;
}

std::string two_digits(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", n);
  return buf;
}

// 2000 and 2024 are leap years, 1900 is not.
bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned last_day(std::int64_t y, unsigned m) {
  switch (m) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap(y) ? 29 : 28;
    default: return 31;
  }
}

struct MonthRange {
  std::string first;
  std::string last;
};

// Months m1 to m2 of year y, both included.
MonthRange months_condition(std::int64_t y, unsigned m1, unsigned m2) {
  const std::string yt = year_text(y);
  // For 2024, months 1 to 3 give 2024-01-01 to 2024-03-31; month 2 alone ends on 2024-02-29.
  return {yt + "-" + two_digits(m1) + "-01", yt + "-" + two_digits(m2) + "-" + two_digits(last_day(y, m2))};
}

MonthRange year_condition(std::int64_t y) {
  const std::string yt = year_text(y);
  return {yt + "-01-01", yt + "-12-31"};
}

// The date without its day.
std::string month_of(const std::string& date) { return date.substr(0, date.size() - 3); }

// The dates go into the SQL text unbound, so they must come from the helpers above, built from
// numbers, and not from request text.
ReportColumn sum(std::string label, const MonthRange& dates) {
  std::string condition = "t.date >= '" + dates.first + "' AND t.date <= '" + dates.last + "'";
  return ReportColumn{std::move(label), ColumnKind::Sum, std::move(condition), 0, 0, false, month_of(dates.first),
                      month_of(dates.last)};
}

// Expects the last two columns of out to be the current and the previous sum, in that order; with
// fewer than two the subtraction would wrap. The position is taken before the pushes change the
// size: in the second period of a comparison with variance, the sums sit at 4 and 5, and both new
// columns point there.
void add_variance(std::vector<ReportColumn>& out, std::string diff_label, std::string pct_label) {
  const std::size_t current = out.size() - 2;
  out.push_back({std::move(diff_label), ColumnKind::Difference, {}, current, current + 1, false, {}, {}});
  out.push_back({std::move(pct_label), ColumnKind::Percent, {}, current, current + 1, false, {}, {}});
}

std::vector<ReportColumn> period_columns(PeriodGranularity g, const std::string& from_text, const std::string& to_text) {
  // Read once, so both fallbacks fall in the same year.
  const std::int64_t this_year = core::today_utc().year();
  const core::Date from = core::try_parse_date(from_text).value_or(core::Date::from_ymd(this_year, 1, 1));
  const core::Date to = core::try_parse_date(to_text).value_or(core::Date::from_ymd(this_year, 12, 31));
  std::vector<ReportColumn> out;
  switch (g) {
    case PeriodGranularity::Month: {
      // Months counted from year 0, so the walk crosses year ends.
      const std::int64_t last = to.year() * 12 + (to.month() - 1);
      // November 2023 is 2023 * 12 + 10 = 24286 and February 2024 is 24289, which gives four
      // columns. The days of from and to play no part here, and a from in a later month than to
      // gives no columns.
      for (std::int64_t i = from.year() * 12 + (from.month() - 1); i <= last; ++i) {
        const std::int64_t y = i / 12;
        const auto m = static_cast<unsigned>(i % 12 + 1);
        out.push_back(sum(month_abbreviation(static_cast<int>(m)) + "-" + year_text(y), months_condition(y, m, m)));
      }
      break;
    }
    case PeriodGranularity::Quarter: {
      // Quarters are counted the same way: August gives (8 - 1) / 3 = 2, so q is 3 and the column
      // takes months 7 to 9.
      const std::int64_t last = to.year() * 4 + (to.month() - 1) / 3;
      for (std::int64_t i = from.year() * 4 + (from.month() - 1) / 3; i <= last; ++i) {
        const std::int64_t y = i / 4;
        const auto q = static_cast<unsigned>(i % 4 + 1);
        out.push_back(sum("Q" + std::to_string(q) + " " + year_text(y), months_condition(y, 3 * q - 2, 3 * q)));
      }
      break;
    }
    case PeriodGranularity::Year:
      for (std::int64_t y = from.year(); y <= to.year(); ++y) out.push_back(sum(year_text(y), year_condition(y)));
      break;
  }
  return out;
}

std::vector<ReportColumn> period_comparison_columns(const ColumnSpec& s) {
  struct Period {
    std::string label;
    unsigned m1, m2;
  };
  std::vector<Period> periods;
  switch (s.granularity) {
    case PeriodGranularity::Month:
      for (unsigned m = 1; m <= 12; ++m) periods.push_back({month_abbreviation(static_cast<int>(m)), m, m});
      break;
    case PeriodGranularity::Quarter:
      for (unsigned q = 1; q <= 4; ++q) periods.push_back({"Q" + std::to_string(q), 3 * q - 2, 3 * q});
      break;
    case PeriodGranularity::Year:
      periods.push_back({"Jaar", 1, 12});
      break;
  }
  std::vector<ReportColumn> out;
  // insight_pairs in the engine walks this layout: two sums, current year first, then any variance
  // columns. Changing the order here would pair the wrong columns there.
  for (const Period& p : periods) {
    out.push_back(sum(p.label + "-" + year_text(s.current_year), months_condition(s.current_year, p.m1, p.m2)));
    out.push_back(sum(p.label + "-" + year_text(s.previous_year), months_condition(s.previous_year, p.m1, p.m2)));
    if (s.include_variance) add_variance(out, "Δ-" + p.label, "%-" + p.label);
  }
  return out;
}

}  // namespace

std::string month_abbreviation(int month) {
  static constexpr const char* kNames[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                           "jul", "aug", "sep", "okt", "nov", "dec"};
  // The range is tested before the index is used, so a month outside 1 to 12 never reads past the
  // array.
  return month >= 1 && month <= 12 ? kNames[month - 1] : "??";
}

DateBounds report_date_bounds(const ReportConfig& config) {
  const ColumnSpec& c = config.columns;
  if (c.is_comparison()) {
    // Either year may be the earlier one. Comparing 2024 with 2021 selects 2021-01-01 to
    // 2024-12-31, and the filter's own date range is not used.
    const std::int32_t first = std::min(c.current_year, c.previous_year);
    const std::int32_t last = std::max(c.current_year, c.previous_year);
    return {year_text(first) + "-01-01", year_text(last) + "-12-31"};
  }
  if (config.filter.date_range) return {config.filter.date_range->from, config.filter.date_range->to};
  const std::string y = year_text(core::today_utc().year());
  return {y + "-01-01", y + "-12-31"};
}

std::vector<ReportColumn> report_columns(const ColumnSpec& column_spec, const std::string& from, const std::string& to) {
  switch (column_spec.kind) {
    case ColumnKindSpec::Total:
      // all_dates makes the engine skip its month test, so lines without a usable month are
      // counted too.
      return {ReportColumn{"Totaal", ColumnKind::Sum, "1=1", 0, 0, true, {}, {}}};
    case ColumnKindSpec::Period:
      return period_columns(column_spec.granularity, from, to);
    case ColumnKindSpec::Comparison: {
      // The sums must stay at positions 0 and 1, where the engine looks for the pair when it
      // writes insights.
      std::vector<ReportColumn> out{sum(std::to_string(column_spec.current_year), year_condition(column_spec.current_year)),
                                    sum(std::to_string(column_spec.previous_year), year_condition(column_spec.previous_year))};
      if (column_spec.include_variance) add_variance(out, "Δ", "%");
      return out;
    }
    case ColumnKindSpec::PeriodComparison:
      return period_comparison_columns(column_spec);
  }
  return {};
}

}  // namespace brevanto::custom_reports
