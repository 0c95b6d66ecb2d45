#pragma once
// The definition of a custom report: what forms the rows, how the columns are laid out,
// which amount a cell holds, which lines are selected, the row order and the insights.
// Plain data; read strictly from JSON (request bodies and the stored config_json) and
// written back compactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::custom_reports {

enum class RowKind { Account, AccountGroup, Dimension, Journal };
enum class ColumnKindSpec { Total, Period, Comparison, PeriodComparison };
enum class Measure { DebitMinusCredit, CreditMinusDebit, DebitTotal, CreditTotal, LineCount };
enum class PeriodGranularity { Month, Quarter, Year };
enum class SortKey { Label, Total, Code };
enum class SortDirection { Asc, Desc };

struct RowSpec {
  RowKind kind = RowKind::Account;
  std::uint8_t level = 0;    // AccountGroup only
  std::string dimension_id;  // Dimension only
  friend bool operator==(const RowSpec&, const RowSpec&) = default;
};

struct ColumnSpec {
  ColumnKindSpec kind = ColumnKindSpec::Total;
  PeriodGranularity granularity = PeriodGranularity::Month;  // Period, PeriodComparison
  std::int32_t current_year = 0;                             // Comparison, PeriodComparison
  std::int32_t previous_year = 0;
  bool include_variance = false;
  bool is_comparison() const {
    return kind == ColumnKindSpec::Comparison || kind == ColumnKindSpec::PeriodComparison;
  }
  friend bool operator==(const ColumnSpec&, const ColumnSpec&) = default;
};

struct DateRange {
  std::string from;
  std::string to;
  friend bool operator==(const DateRange&, const DateRange&) = default;
};

struct DimensionFilter {
  std::string dimension_id;
  std::vector<std::string> value_ids;
  friend bool operator==(const DimensionFilter&, const DimensionFilter&) = default;
};

struct ReportFilter {
  std::optional<std::pair<std::string, std::string>> account_range;
  std::optional<std::vector<std::string>> account_ids;
  std::optional<std::vector<std::string>> journal_ids;
  std::optional<DateRange> date_range;
  std::optional<std::vector<std::string>> relation_ids;
  std::vector<DimensionFilter> dimension_filters;
  friend bool operator==(const ReportFilter&, const ReportFilter&) = default;
};

struct SortSpec {
  SortKey by = SortKey::Label;
  SortDirection direction = SortDirection::Asc;
  friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

struct InsightConfig {
  bool enabled = false;
  double percent_threshold = 20.0;
  double amount_threshold = 100.0;
  std::uint32_t top_n = 5;
  friend bool operator==(const InsightConfig&, const InsightConfig&) = default;
};

struct ReportConfig {
  RowSpec rows;
  ColumnSpec columns;
  Measure measure = Measure::DebitMinusCredit;
  ReportFilter filter;
  SortSpec sort;
  InsightConfig insights;
  friend bool operator==(const ReportConfig&, const ReportConfig&) = default;
};

// A stored definition: the whole text must be one definition (only white space after it).
// Throws json::JsonError with the reader's message.
ReportConfig deserialize_report_config(std::string_view text);
// Compact JSON, every member written (absent filter members as null).
std::string serialize_report_config(const ReportConfig& config);

// The first failing check's message key, or none when the definition is valid.
std::optional<std::string_view> validate_report_config(const ReportConfig& config);

}  // namespace brevanto::custom_reports
