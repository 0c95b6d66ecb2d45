#pragma once
// Request bodies of the custom-report routes. A saved definition's rows, columns and
// settings are free JSON values that the custom reports read themselves.
//
// Includes the full JSON library: include this only where such a body is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/free_value.h"
#include "json/patch.h"
#include "json/record.h"

namespace brevanto::reports {

using OptText = std::optional<std::string>;

using json::FreeValue;
using json::Patch;

// A member that callers may still send (optional text) but that the system decides
// itself; the value is read for the body's shape and then dropped.
struct IgnoredText {
  friend bool operator==(const IgnoredText&, const IgnoredText&) = default;
};

// A saved report definition: rows (RowSpec) and columns (ColumnSpec) are lists; the
// custom-reports group reads their elements and the other members.
struct ReportConfig {
  std::vector<FreeValue> rows;
  std::vector<FreeValue> columns;
  FreeValue measure;
  FreeValue filter;
  FreeValue sort;
  FreeValue insights;

  friend bool operator==(const ReportConfig&, const ReportConfig&) = default;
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

}  // namespace brevanto::reports

namespace brevanto::json {

template <>
struct JsonCustom<reports::IgnoredText> {
  static void read(Reader& r, reports::IgnoredText& out);
  static void write(Writer& w, const reports::IgnoredText& value);
};

template <>
struct JsonRecord<reports::ReportConfig> {
  using T = reports::ReportConfig;
  static constexpr std::string_view name = "ReportConfig";
  static constexpr MemberDesc members[] = {
      field<&T::rows>("rows", kDefaulted),
      field<&T::columns>("columns", kDefaulted),
      field<&T::measure>("measure", kDefaulted),
      field<&T::filter>("filter", kDefaulted),
      field<&T::sort>("sort", kDefaulted),
      field<&T::insights>("insights", kDefaulted),
  };
};

template <>
struct JsonRecord<reports::ReportCreatePayload> {
  using T = reports::ReportCreatePayload;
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
struct JsonRecord<reports::ReportUpdatePayload> {
  using T = reports::ReportUpdatePayload;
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

}  // namespace brevanto::json
