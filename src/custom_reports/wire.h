/*
 * Declares the bodies of the custom-report routes as plain structs, then gives the JSON codec a
 * table for each: which members it has, under what keys, and which may be left out. Request tables
 * list members with field, reply tables with written, and parts common to several replies are
 * spread flat into the parent object. A report definition is read through nested tables from
 * ReportConfig down, except that rows and columns use hand-written readers because their members
 * depend on "type". A specialisation has to be visible before the codec is first used with its
 * type.
 */
#pragma once
// Wire forms of the custom reports: the definition (read strictly, written compactly), the
// request bodies, queries and replies of the custom-report routes.
//
// Includes the full JSON library: include this only where such a body is read.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "custom_reports/definition.h"
#include "custom_reports/engine.h"
#include "json/free_value.h"
#include "json/patch.h"
#include "json/query.h"
#include "json/ranges.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::custom_reports {

using OptText = std::optional<std::string>;

using json::Patch;

// A member that callers may still send (optional text) but that the system decides
// itself; the value is read for the body's shape and then dropped.
struct IgnoredText {
  // The type is empty, yet ReportCreatePayload's defaulted comparison needs this operator to
  // compile. Two values are equal whatever was sent, so a dropped owner never makes two payloads
  // differ.
  friend bool operator==(const IgnoredText&, const IgnoredText&) = default;
};

// The texts a report's kind, visibility and chart take, as the table's checks and
// check_chart_type judge the text members that carry them.
enum class ReportType { Ledger, Balance, ProfitLoss, AnalysisPivot };
// The payloads keep these values as std::string; the enums serve as the documented_as type in the
// tables below, so a new text needs an enumerator here and an entry at the same place in the
// matching JsonEnum.
enum class Visibility { Private, Shared };
enum class ChartType { None, Bar, Line };

struct ReportCreatePayload {  // POST /custom-reports/create
  // Empty when the caller names no company; the struct itself picks no fallback.
  OptText company_id;
  std::string name;
  OptText description;
  // The initialiser is also the value for a member left out, because the table marks it
  // kDefaulted. A body with just "name" and "config" thus yields a private ledger report with no
  // chart that is not pinned.
  std::string report_type = "ledger";  // the table admits "ledger", "balance", "profit_loss", "analysis_pivot"
  std::string visibility = "private";  // "private" or "shared"
  // The owner of a new report is the authenticated user; a value sent here is dropped.
  IgnoredText owner_user_id;
  // Has no default in the table: a report cannot be created without a definition.
  ReportConfig config;
  std::string chart_type = "none";  // "none", "bar" or "line"
  bool pinned_dashboard = false;

  friend bool operator==(const ReportCreatePayload&, const ReportCreatePayload&) = default;
};

// There is no report_type or owner here, so an update body has no way to carry a change of either.
struct ReportUpdatePayload {  // POST /custom-reports/update: members left out stay unchanged
  std::string id;
  OptText company_id;
  OptText name;
  // An empty OptText already means "leave unchanged" in this struct, so it could not also say
  // "clear the text". Patch is used for the description because that text may be absent on a saved
  // report.
  Patch<std::string> description;
  // Has no initialiser, unlike on create: a default of "private" would turn a shared report
  // private whenever an update sent nothing but a new name.
  OptText visibility;
  std::optional<ReportConfig> config;
  OptText chart_type;
  // Optional so that an explicit false, which unpins the report, differs from a member left out.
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
  // Each bound is its own optional, so a caller can send one without the other.
  OptText date_from;
  OptText date_to;
};

// Carries the definition itself where RunPayload carries an id, so a report can be tried before it
// is saved.
struct PreviewPayload {  // POST /custom-reports/preview
  OptText company_id;
  ReportConfig config;
};

struct DashboardDataQuery {  // GET /custom-reports/dashboard-data
  OptText company_id;
  // One text for all the ids, not a list. Left out of the query it is the empty string, so code
  // using it has to cope with that.
  std::string ids;
};

// The replies. A saved report as the list shows it, and whole with its stored definition,
// which is answered as stored: any JSON value, null when the stored text is none.
struct ReportHead {
  std::string id;
  std::string name;
  OptText description;
  std::string report_type;
};
// Kept apart from ReportHead so that a full report can put its definition between the two halves
// while the list entry joins them directly.
struct ReportSharing {
  std::string visibility;
  // Empty when the stored report has no owner, so readers of a reply must expect a null or missing
  // owner.
  OptText owner_user_id;
  std::string chart_type;
  bool pinned_dashboard = false;
  std::string created_at;
  std::string updated_at;
};
// Leaves the definition out; a caller that needs it has to ask for the full SavedReport.
struct SavedReportSummary {
  ReportHead head;
  ReportSharing sharing;
};
using SavedReportList = json::Items<SavedReportSummary, "SavedReportList">;
struct SavedReport {
  ReportHead head;
  // Typed as ReportConfig, this would force every stored definition through the strict form; as a
  // free value, one that no longer fits can still be shown.
  json::FreeValue config;
  ReportSharing sharing;
};

// A dashboard item: the report's result, or why it has none.
struct DashboardHead {
  std::string id;
  std::string name;
  OptText description;
  std::string chart_type;
};
struct DashboardResult {
  DashboardHead head;
  ReportResult result;
};
// Carries the same head as a success, so the reader can still tell which report failed and show
// its name.
struct DashboardFailure {
  DashboardHead head;
  std::string error;
};
struct ReportDashboard {
  // Each item is exactly one of the two outcomes, so a report that fails takes up its own entry
  // and leaves the results of the others in place.
  std::vector<std::variant<DashboardResult, DashboardFailure>> items;
};

}  // namespace brevanto::custom_reports

namespace brevanto::json {

template <>
struct JsonCustom<custom_reports::IgnoredText> {
  // Has to agree with read(), which takes a null or a string and nothing else.
  static constexpr std::string_view schema = R"({"type":["string","null"]})";
  static void read(Reader& r, custom_reports::IgnoredText& out);
  static void write(Writer& w, const custom_reports::IgnoredText& value);
};

// The row and column objects name their variant in "type", which may stand anywhere in the object.
template <>
struct JsonCustom<custom_reports::RowSpec> {
  // One variant per "type", each with the members that variant requires.
  static constexpr std::string_view schema = R"({"oneOf":[)"
      R"({"type":"object","properties":{"type":{"const":"account"}},"required":["type"]},)"
      R"({"type":"object","properties":{"type":{"const":"account_group"},)"
      R"("level":{"type":"integer","minimum":0,"maximum":255}},"required":["type","level"]},)"
      R"({"type":"object","properties":{"type":{"const":"dimension"},"dimension_id":{"type":"string"}},)"
      R"("required":["type","dimension_id"]},)"
      R"({"type":"object","properties":{"type":{"const":"journal"}},"required":["type"]}]})";
  // Resets `out` before filling it, so after a failed read it may hold a kind without the members
  // that kind needs. Callers should not use the value then.
  static void read(Reader& r, custom_reports::RowSpec& out);
  // Goes by the kind alone: a level set on a row that is not an account group is not written, and
  // so is lost in a round trip.
  static void write(Writer& w, const custom_reports::RowSpec& value);
};
// This schema is kept by hand beside the code. A new column kind needs its object here, its text
// in JsonEnum<ColumnKindSpec>, and its branches in both read and write in wire.cpp.
// "include_variance" is missing from the "required" lists because the reader keeps the default
// when it is absent.
template <>
struct JsonCustom<custom_reports::ColumnSpec> {
  // One variant per "type", each with the members that variant requires.
  static constexpr std::string_view schema = R"({"oneOf":[)"
      R"({"type":"object","properties":{"type":{"const":"total"}},"required":["type"]},)"
      R"({"type":"object","properties":{"type":{"const":"period"},)"
      R"("granularity":{"enum":["month","quarter","year"]}},"required":["type","granularity"]},)"
      R"({"type":"object","properties":{"type":{"const":"comparison"},)"
      R"("current_year":{"type":"integer","minimum":-2147483648,"maximum":2147483647},)"
      R"("previous_year":{"type":"integer","minimum":-2147483648,"maximum":2147483647},)"
      R"("include_variance":{"type":"boolean"}},"required":["type","current_year","previous_year"]},)"
      R"({"type":"object","properties":{"type":{"const":"period_comparison"},)"
      R"("granularity":{"enum":["month","quarter","year"]},)"
      R"("current_year":{"type":"integer","minimum":-2147483648,"maximum":2147483647},)"
      R"("previous_year":{"type":"integer","minimum":-2147483648,"maximum":2147483647},)"
      R"("include_variance":{"type":"boolean"}},"required":["type","granularity","current_year","previous_year"]}]})";
  static void read(Reader& r, custom_reports::ColumnSpec& out);
  // Output follows the kind, in a fixed order: "type", then "granularity", then the years and
  // "include_variance".
  static void write(Writer& w, const custom_reports::ColumnSpec& value);
};

// No enumerator is named here, so texts pair with enumerators by position. Reordering either side
// alone would still compile and would silently change what stored definitions mean. The same holds
// for the other JsonEnum tables.
template <>
struct JsonEnum<custom_reports::RowKind> {
  static constexpr std::string_view texts[] = {"account", "account_group", "dimension", "journal"};
};
// These texts must also match the "const" values in the ColumnSpec schema above, which are typed
// out separately.
template <>
struct JsonEnum<custom_reports::ColumnKindSpec> {
  static constexpr std::string_view texts[] = {"total", "period", "comparison", "period_comparison"};
};
template <>
struct JsonEnum<custom_reports::Measure> {
  static constexpr std::string_view texts[] = {"debit_minus_credit", "credit_minus_debit", "debit_total",
                                               "credit_total", "line_count"};
};
// The ColumnSpec schema repeats this list twice, for period and for period_comparison; a new
// granularity has to be added in all three places.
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

// Third enumerator, third text: ProfitLoss is "profit_loss". The create payload's default "ledger"
// must stay one of these.
template <>
struct JsonEnum<custom_reports::ReportType> {
  static constexpr std::string_view texts[] = {"ledger", "balance", "profit_loss", "analysis_pivot"};
};
template <>
struct JsonEnum<custom_reports::Visibility> {
  static constexpr std::string_view texts[] = {"private", "shared"};
};
// "none" is a real value and not an absent one, so a saved report always has a chart type text.
template <>
struct JsonEnum<custom_reports::ChartType> {
  static constexpr std::string_view texts[] = {"none", "bar", "line"};
};

template <>
struct JsonRecord<custom_reports::DateRange> {
  using T = custom_reports::DateRange;
  static constexpr std::string_view name = "DateRange";
  // Texts the definition's check holds to the written date form.
  static constexpr MemberDesc members[] = {documented_as<core::Date>(field<&T::from>("from")),
                                           documented_as<core::Date>(field<&T::to>("to"))};
};

// Ties a set of values to one dimension; filtering on two dimensions takes two of these objects in
// "dimension_filters".
template <>
struct JsonRecord<custom_reports::DimensionFilter> {
  using T = custom_reports::DimensionFilter;
  static constexpr std::string_view name = "DimensionFilter";
  static constexpr MemberDesc members[] = {field<&T::dimension_id>("dimension_id"),
                                           field<&T::value_ids>("value_ids")};
};

// Just "dimension_filters" is marked kDefaulted. For the other members the C++ type decides
// whether they may be left out, so changing such a type can change which bodies are accepted.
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

// The two defaults are independent: {"by":"total"} changes the key and leaves the direction at the
// value SortSpec starts with.
template <>
struct JsonRecord<custom_reports::SortSpec> {
  using T = custom_reports::SortSpec;
  static constexpr std::string_view name = "SortSpec";
  static constexpr MemberDesc members[] = {field<&T::by>("by", kDefaulted),
                                           field<&T::direction>("direction", kDefaulted)};
};

// With every member defaulted, {"enabled":true} keeps the thresholds and top_n at the struct's
// initial values. The documented lower bound of top_n is 1, so 0 is outside it, while both
// thresholds may be 0.
template <>
struct JsonRecord<custom_reports::InsightConfig> {
  using T = custom_reports::InsightConfig;
  static constexpr std::string_view name = "InsightConfig";
  static constexpr MemberDesc members[] = {
      field<&T::enabled>("enabled", kDefaulted),
      documented_as<NotNegativeNumber>(field<&T::percent_threshold>("percent_threshold", kDefaulted)),
      documented_as<NotNegativeNumber>(field<&T::amount_threshold>("amount_threshold", kDefaulted)),
      documented_as<Bounded<std::uint32_t, 1>>(field<&T::top_n>("top_n", kDefaulted)),
  };
};

// Rows and columns must be given; the rest falls back to the struct's defaults. A minimal
// definition is {"rows":[{"type":"account"}],"columns":[{"type":"total"}]}: neither "account" nor
// "total" needs further members, so their readers stop after the kind.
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

// "owner_user_id" stays in the table although its value is dropped. Being listed gives it a shape
// check: null or a text passes, a number is refused.
template <>
struct JsonRecord<custom_reports::ReportCreatePayload> {
  using T = custom_reports::ReportCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr std::string_view component = "ReportCreatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      documented_as<custom_reports::ReportType>(field<&T::report_type>("report_type", kDefaulted)),
      documented_as<custom_reports::Visibility>(field<&T::visibility>("visibility", kDefaulted)),
      field<&T::owner_user_id>("owner_user_id", kDefaulted),
      field<&T::config>("config"),
      documented_as<custom_reports::ChartType>(field<&T::chart_type>("chart_type", kDefaulted)),
      field<&T::pinned_dashboard>("pinned_dashboard", kDefaulted),
  };
};

// The description goes through patch_field to match its Patch type. The other optional members use
// plain field without kDefaulted, since an empty optional already stands for "not sent". Only "id"
// is not optional.
template <>
struct JsonRecord<custom_reports::ReportUpdatePayload> {
  using T = custom_reports::ReportUpdatePayload;
  static constexpr std::string_view name = "UpdatePayload";
  static constexpr std::string_view component = "ReportUpdatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      patch_field<&T::description>("description"),
      documented_as<custom_reports::Visibility>(field<&T::visibility>("visibility")),
      field<&T::config>("config"),
      documented_as<custom_reports::ChartType>(field<&T::chart_type>("chart_type")),
      field<&T::pinned_dashboard>("pinned_dashboard"),
  };
};

template <>
struct JsonRecord<custom_reports::ReportIdPayload> {
  using T = custom_reports::ReportIdPayload;
  static constexpr std::string_view name = "IdPayload";
  static constexpr std::string_view component = "ReportIdPayload";
  static constexpr MemberDesc members[] = {field<&T::id>("id"), field<&T::company_id>("company_id")};
};

template <>
struct JsonRecord<custom_reports::RunPayload> {
  using T = custom_reports::RunPayload;
  static constexpr std::string_view name = "RunPayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      documented_as<core::Date>(field<&T::date_from>("date_from")),
      documented_as<core::Date>(field<&T::date_to>("date_to")),
  };
};

// Uses the same ReportConfig table as create and update, so a definition that can be previewed is
// also read the same way when it is saved.
template <>
struct JsonRecord<custom_reports::PreviewPayload> {
  using T = custom_reports::PreviewPayload;
  static constexpr std::string_view name = "PreviewPayload";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::config>("config")};
};

// A QueryRecord because this input comes from the URL's query and not from a JSON body. "ids" is
// defaulted, so leaving it out is no refusal at this stage.
template <>
struct QueryRecord<custom_reports::DashboardDataQuery> {
  using T = custom_reports::DashboardDataQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"),
                                            query_field<&T::ids>("ids", kDefaulted)};
};

// Listed with written, not field: result rows only go out and are never parsed back. The same goes
// for the reply tables below.
template <>
struct JsonRecord<custom_reports::ReportRow> {
  using T = custom_reports::ReportRow;
  static constexpr std::string_view name = "ReportRow";
  static constexpr MemberDesc members[] = {written<&T::code>("code"), written<&T::label>("label"),
                                           written<&T::cells>("cells")};
};

// The delta, percentage and sentence are sent ready-made beside the two amounts, so a client can
// show an insight without working anything out.
template <>
struct JsonRecord<custom_reports::Insight> {
  using T = custom_reports::Insight;
  static constexpr std::string_view name = "Insight";
  static constexpr MemberDesc members[] = {
      written<&T::row_code>("row_code"),
      written<&T::row_label>("row_label"),
      written<&T::period_label>("period_label"),
      written<&T::current>("current"),
      written<&T::previous>("previous"),
      written<&T::delta>("delta"),
      written<&T::pct>("pct"),
      written<&T::sentence_nl>("sentence_nl"),
      written<&T::direction>("direction"),
  };
};

template <>
struct JsonRecord<custom_reports::ReportResult> {
  using T = custom_reports::ReportResult;
  static constexpr std::string_view name = "ReportResult";
  static constexpr MemberDesc members[] = {
      written<&T::columns>("columns"),
      written<&T::rows>("rows"),
      written<&T::totals>("totals"),
      written<&T::insights>("insights"),
  };
};

// Spread into its parents instead of nested, so its keys share one object with those of
// ReportSharing and with "config". A key added here must not clash with any of them.
template <>
struct JsonRecord<custom_reports::ReportHead> {
  using T = custom_reports::ReportHead;
  static constexpr std::string_view name = "ReportHead";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::name>("name"),
      written<&T::description>("description"),
      written<&T::report_type>("report_type"),
  };
};

template <>
struct JsonRecord<custom_reports::ReportSharing> {
  using T = custom_reports::ReportSharing;
  static constexpr std::string_view name = "ReportSharing";
  static constexpr MemberDesc members[] = {
      written<&T::visibility>("visibility"),
      written<&T::owner_user_id>("owner_user_id"),
      written<&T::chart_type>("chart_type"),
      written<&T::pinned_dashboard>("pinned_dashboard"),
      written<&T::created_at>("created_at"),
      written<&T::updated_at>("updated_at"),
  };
};

// Gives one flat object, from "id" through "report_type" straight on to "visibility" and the rest;
// no "head" or "sharing" key appears.
template <>
struct JsonRecord<custom_reports::SavedReportSummary> {
  using T = custom_reports::SavedReportSummary;
  static constexpr std::string_view name = "SavedReportSummary";
  static constexpr MemberDesc members[] = {spread<&T::head>(), spread<&T::sharing>()};
};

// Member order sets the order of the keys: the definition comes after "report_type" and before
// "visibility".
template <>
struct JsonRecord<custom_reports::SavedReport> {
  using T = custom_reports::SavedReport;
  static constexpr std::string_view name = "SavedReport";
  static constexpr MemberDesc members[] = {spread<&T::head>(), written<&T::config>("config"),
                                           spread<&T::sharing>()};
};

template <>
struct JsonRecord<custom_reports::DashboardHead> {
  using T = custom_reports::DashboardHead;
  static constexpr std::string_view name = "DashboardHead";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::name>("name"),
      written<&T::description>("description"),
      written<&T::chart_type>("chart_type"),
  };
};

// Differs from DashboardFailure in one key, "result" against "error", and a client tells the two
// outcomes apart by which one is there.
template <>
struct JsonRecord<custom_reports::DashboardResult> {
  using T = custom_reports::DashboardResult;
  static constexpr std::string_view name = "DashboardResult";
  static constexpr MemberDesc members[] = {spread<&T::head>(), written<&T::result>("result")};
};

template <>
struct JsonRecord<custom_reports::DashboardFailure> {
  using T = custom_reports::DashboardFailure;
  static constexpr std::string_view name = "DashboardFailure";
  static constexpr MemberDesc members[] = {spread<&T::head>(), written<&T::error>("error")};
};

// Wraps the list in an object under "items", so further members can be added without changing the
// shape for existing clients.
template <>
struct JsonRecord<custom_reports::ReportDashboard> {
  using T = custom_reports::ReportDashboard;
  static constexpr std::string_view name = "ReportDashboard";
  static constexpr MemberDesc members[] = {written<&T::items>("items")};
};

}  // namespace brevanto::json
