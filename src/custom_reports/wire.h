#pragma once
// Wire forms of the custom reports: the definition (read strictly, written compactly), the
// request bodies and queries of the custom-report routes.
//
// Includes the full JSON library: include this only where such a body is read.

#include <optional>
#include <string>
#include <string_view>

#include "custom_reports/definition.h"
#include "json/free_value.h"
#include "json/patch.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::custom_reports {

using OptText = std::optional<std::string>;

using json::Patch;

// A member that callers may still send (optional text) but that the system decides
// itself; the value is read for the body's shape and then dropped.
struct IgnoredText {
  friend bool operator==(const IgnoredText&, const IgnoredText&) = default;
};

struct ReportCreatePayload {  // POST /custom-reports/create
  OptText company_id;
  std::string name;
  OptText description;
  std::string report_type = "ledger";  // the table admits "ledger", "balance", "profit_loss", "analysis_pivot"
  std::string visibility = "private";  // "private" or "shared"
  // The owner of a new report is the authenticated user; a value sent here is dropped.
  IgnoredText owner_user_id;
  ReportConfig config;
  std::string chart_type = "none";  // "none", "bar" or "line"
  bool pinned_dashboard = false;

  friend bool operator==(const ReportCreatePayload&, const ReportCreatePayload&) = default;
};

struct ReportUpdatePayload {  // POST /custom-reports/update: members left out stay unchanged
  std::string id;
  OptText company_id;
  OptText name;
  Patch<std::string> description;
  OptText visibility;
  std::optional<ReportConfig> config;
  OptText chart_type;
  std::optional<bool> pinned_dashboard;

  friend bool operator==(const ReportUpdatePayload&, const ReportUpdatePayload&) = default;
};

struct ReportIdPayload {  // POST /custom-reports/delete
  std::string id;
  OptText company_id;
};

struct RunPayload {  // POST /custom-reports/run
  OptText company_id;
  std::string id;
  OptText date_from;
  OptText date_to;
};

struct PreviewPayload {  // POST /custom-reports/preview
  OptText company_id;
  ReportConfig config;
};

struct DashboardDataQuery {  // GET /custom-reports/dashboard-data
  OptText company_id;
  std::string ids;
};

}  // namespace brevanto::custom_reports

namespace brevanto::json {

template <>
struct JsonCustom<custom_reports::IgnoredText> {
  static constexpr std::string_view schema = R"({"type":["string","null"]})";
  static void read(Reader& r, custom_reports::IgnoredText& out);
  static void write(Writer& w, const custom_reports::IgnoredText& value);
};

// The row and column objects name their variant in "type", which may stand anywhere in the object.
template <>
struct JsonCustom<custom_reports::RowSpec> {
  // "level" counts for account_group rows, "dimension_id" for dimension rows.
  static constexpr std::string_view schema = R"({"type":"object","properties":{)"
      R"("type":{"enum":["account","account_group","dimension","journal"]},)"
      R"("level":{"type":"integer","minimum":0,"maximum":255},"dimension_id":{"type":"string"}},)"
      R"("required":["type"]})";
  static void read(Reader& r, custom_reports::RowSpec& out);
  static void write(Writer& w, const custom_reports::RowSpec& value);
};
template <>
struct JsonCustom<custom_reports::ColumnSpec> {
  // "granularity" counts for period columns, the years and "include_variance" for comparisons.
  static constexpr std::string_view schema = R"({"type":"object","properties":{)"
      R"("type":{"enum":["total","period","comparison","period_comparison"]},)"
      R"("granularity":{"enum":["month","quarter","year"]},)"
      R"("current_year":{"type":"integer","minimum":-2147483648,"maximum":2147483647},)"
      R"("previous_year":{"type":"integer","minimum":-2147483648,"maximum":2147483647},)"
      R"("include_variance":{"type":"boolean"}},"required":["type"]})";
  static void read(Reader& r, custom_reports::ColumnSpec& out);
  static void write(Writer& w, const custom_reports::ColumnSpec& value);
};

template <>
struct JsonEnum<custom_reports::RowKind> {
  static constexpr std::string_view texts[] = {"account", "account_group", "dimension", "journal"};
};
template <>
struct JsonEnum<custom_reports::ColumnKindSpec> {
  static constexpr std::string_view texts[] = {"total", "period", "comparison", "period_comparison"};
};
template <>
struct JsonEnum<custom_reports::Measure> {
  static constexpr std::string_view texts[] = {"debit_minus_credit", "credit_minus_debit", "debit_total",
                                               "credit_total", "line_count"};
};
template <>
struct JsonEnum<custom_reports::PeriodGranularity> {
  static constexpr std::string_view texts[] = {"month", "quarter", "year"};
};
template <>
struct JsonEnum<custom_reports::SortKey> {
  static constexpr std::string_view texts[] = {"label", "total", "code"};
};
template <>
struct JsonEnum<custom_reports::SortDirection> {
  static constexpr std::string_view texts[] = {"asc", "desc"};
};

template <>
struct JsonRecord<custom_reports::DateRange> {
  using T = custom_reports::DateRange;
  static constexpr std::string_view name = "DateRange";
  static constexpr MemberDesc members[] = {field<&T::from>("from"), field<&T::to>("to")};
};

template <>
struct JsonRecord<custom_reports::DimensionFilter> {
  using T = custom_reports::DimensionFilter;
  static constexpr std::string_view name = "DimensionFilter";
  static constexpr MemberDesc members[] = {field<&T::dimension_id>("dimension_id"),
                                           field<&T::value_ids>("value_ids")};
};

template <>
struct JsonRecord<custom_reports::ReportFilter> {
  using T = custom_reports::ReportFilter;
  static constexpr std::string_view name = "ReportFilter";
  static constexpr MemberDesc members[] = {
      field<&T::account_range>("account_range"),
      field<&T::account_ids>("account_ids"),
      field<&T::journal_ids>("journal_ids"),
      field<&T::date_range>("date_range"),
      field<&T::relation_ids>("relation_ids"),
      field<&T::dimension_filters>("dimension_filters", kDefaulted),
  };
};

template <>
struct JsonRecord<custom_reports::SortSpec> {
  using T = custom_reports::SortSpec;
  static constexpr std::string_view name = "SortSpec";
  static constexpr MemberDesc members[] = {field<&T::by>("by", kDefaulted),
                                           field<&T::direction>("direction", kDefaulted)};
};

template <>
struct JsonRecord<custom_reports::InsightConfig> {
  using T = custom_reports::InsightConfig;
  static constexpr std::string_view name = "InsightConfig";
  static constexpr MemberDesc members[] = {
      field<&T::enabled>("enabled", kDefaulted),
      field<&T::percent_threshold>("percent_threshold", kDefaulted),
      field<&T::amount_threshold>("amount_threshold", kDefaulted),
      field<&T::top_n>("top_n", kDefaulted),
  };
};

template <>
struct JsonRecord<custom_reports::ReportConfig> {
  using T = custom_reports::ReportConfig;
  static constexpr std::string_view name = "ReportConfig";
  static constexpr MemberDesc members[] = {
      field<&T::rows>("rows"),
      field<&T::columns>("columns"),
      field<&T::measure>("measure", kDefaulted),
      field<&T::filter>("filter", kDefaulted),
      field<&T::sort>("sort", kDefaulted),
      field<&T::insights>("insights", kDefaulted),
  };
};

template <>
struct JsonRecord<custom_reports::ReportCreatePayload> {
  using T = custom_reports::ReportCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::report_type>("report_type", kDefaulted),
      field<&T::visibility>("visibility", kDefaulted),
      field<&T::owner_user_id>("owner_user_id", kDefaulted),
      field<&T::config>("config"),
      field<&T::chart_type>("chart_type", kDefaulted),
      field<&T::pinned_dashboard>("pinned_dashboard", kDefaulted),
  };
};

template <>
struct JsonRecord<custom_reports::ReportUpdatePayload> {
  using T = custom_reports::ReportUpdatePayload;
  static constexpr std::string_view name = "UpdatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      patch_field<&T::description>("description"),
      field<&T::visibility>("visibility"),
      field<&T::config>("config"),
      field<&T::chart_type>("chart_type"),
      field<&T::pinned_dashboard>("pinned_dashboard"),
  };
};

template <>
struct JsonRecord<custom_reports::ReportIdPayload> {
  using T = custom_reports::ReportIdPayload;
  static constexpr std::string_view name = "IdPayload";
  static constexpr MemberDesc members[] = {field<&T::id>("id"), field<&T::company_id>("company_id")};
};

template <>
struct JsonRecord<custom_reports::RunPayload> {
  using T = custom_reports::RunPayload;
  static constexpr std::string_view name = "RunPayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::date_from>("date_from"),
      field<&T::date_to>("date_to"),
  };
};

template <>
struct JsonRecord<custom_reports::PreviewPayload> {
  using T = custom_reports::PreviewPayload;
  static constexpr std::string_view name = "PreviewPayload";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::config>("config")};
};

template <>
struct QueryRecord<custom_reports::DashboardDataQuery> {
  using T = custom_reports::DashboardDataQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"),
                                            query_field<&T::ids>("ids", kDefaulted)};
};

}  // namespace brevanto::json
