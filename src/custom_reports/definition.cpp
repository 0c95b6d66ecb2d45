/*
 * Converts report definitions to and from JSON and checks their values. Reading does not run the
 * checks, so a stored definition has to pass validate_report_config before use, as
 * build_report_sql makes it do. The keys returned are string literals, so the views stay valid.
 */
#include "custom_reports/definition.h"

#include "core/date.h"
#include "core/unicode.h"
#include "custom_reports/wire.h"

namespace brevanto::custom_reports {

ReportConfig deserialize_report_config(std::string_view text) { return json::read_stored<ReportConfig>(text); }

std::string serialize_report_config(const ReportConfig& config) { return json::to_json(config); }

std::optional<std::string_view> validate_report_config(const ReportConfig& c) {
  // The level is the number of leading account id characters to group by: level 2 puts 4010 under
  // 40.
  if (c.rows.kind == RowKind::AccountGroup && (c.rows.level < 1 || c.rows.level > 5)) {
    return "error.report.invalid_account_group_level";
  }
  if (c.rows.kind == RowKind::Dimension && core::is_blank(c.rows.dimension_id)) {
    return "error.report.empty_dimension_id";
  }
  const ReportFilter& f = c.filter;
  if (f.account_range && (f.account_range->first.empty() || f.account_range->second.empty())) {
    return "error.report.invalid_account_range";
  }
  // Compared with the bookings' dates as text.
  if (f.date_range && (!core::is_written_date(f.date_range->from) || !core::is_written_date(f.date_range->to))) {
    return "error.report.invalid_date_range";
  }
  for (const DimensionFilter& d : f.dimension_filters) {
    // The engine skips a filter without values, so letting one through would widen the selection
    // instead of emptying it.
    if (d.dimension_id.empty() || d.value_ids.empty()) return "error.report.invalid_dimension_filter";
  }
  if (c.columns.is_comparison()) {
    // Two years left at their default of 0 are reported as equal, before the lower limit is
    // tested.
    if (c.columns.current_year == c.columns.previous_year) return "error.report.comparison_years_equal";
    if (c.columns.current_year < 1900 || c.columns.previous_year < 1900) {
      return "error.report.invalid_comparison_year";
    }
  }
  if (c.insights.enabled) {
    // Negative zero compares equal to 0, so it passes.
    if (c.insights.percent_threshold < 0) return "error.report.insight_percent_negative";
    if (c.insights.amount_threshold < 0) return "error.report.insight_amount_negative";
    if (c.insights.top_n == 0) return "error.report.insight_top_n_zero";
  }
  return std::nullopt;
}

}  // namespace brevanto::custom_reports
