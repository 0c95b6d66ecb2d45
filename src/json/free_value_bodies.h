#pragma once
// Shared request bodies that carry free JSON values, or records that other API groups
// define (report definitions, account-rule imports, batch rows, section moves). Those
// records appear here with their members in order: a member whose type this layer knows
// is typed, every other member is a free JSON value that the owning group reads itself.
// Members whose presence rules belong to the owning group may be absent.
//
// Includes the full JSON library: include this only where such a body is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/shared_bodies.h"

namespace brevanto::json {

using FreeValue = nlohmann::ordered_json;

// ---- records of other groups ---------------------------------------------------------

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

// The rules of an account-rules import: suggestion and exclusion rules.
struct ImportData {
  std::vector<FreeValue> suggestions;
  std::vector<FreeValue> exclusions;

  friend bool operator==(const ImportData&, const ImportData&) = default;
};

// One row of a batch booking; the account, journal and relation references are texts.
struct BatchRow {
  FreeValue date;
  OptText journal_id;
  FreeValue description;
  OptText expense_account_id;
  OptText counter_account_id;
  FreeValue amount;
  FreeValue vat_rate;
  OptText vat_account_id;
  FreeValue kind;
  OptText relation_id;
  FreeValue invoice_ref;

  friend bool operator==(const BatchRow&, const BatchRow&) = default;
};

// One annual-report section and its new position.
struct ReorderItem {
  std::optional<std::int64_t> id;
  FreeValue sort_order;

  friend bool operator==(const ReorderItem&, const ReorderItem&) = default;
};

template <>
struct JsonRecord<ReportConfig> {
  using T = ReportConfig;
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
struct JsonRecord<ImportData> {
  using T = ImportData;
  static constexpr std::string_view name = "ImportData";
  static constexpr MemberDesc members[] = {
      field<&T::suggestions>("suggestions", kDefaulted),
      field<&T::exclusions>("exclusions", kDefaulted),
  };
};

template <>
struct JsonRecord<BatchRow> {
  using T = BatchRow;
  static constexpr std::string_view name = "BatchRow";
  static constexpr MemberDesc members[] = {
      field<&T::date>("date", kDefaulted),
      field<&T::journal_id>("journal_id", kDefaulted),
      field<&T::description>("description", kDefaulted),
      field<&T::expense_account_id>("expense_account_id", kDefaulted),
      field<&T::counter_account_id>("counter_account_id", kDefaulted),
      field<&T::amount>("amount", kDefaulted),
      field<&T::vat_rate>("vat_rate", kDefaulted),
      field<&T::vat_account_id>("vat_account_id", kDefaulted),
      field<&T::kind>("kind", kDefaulted),
      field<&T::relation_id>("relation_id", kDefaulted),
      field<&T::invoice_ref>("invoice_ref", kDefaulted),
  };
};

template <>
struct JsonRecord<ReorderItem> {
  using T = ReorderItem;
  static constexpr std::string_view name = "ReorderItem";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id", kDefaulted),
      field<&T::sort_order>("sort_order", kDefaulted),
  };
};

// ---- custom reports -------------------------------------------------------------------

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

template <>
struct JsonRecord<ReportCreatePayload> {
  using T = ReportCreatePayload;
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
struct JsonRecord<ReportUpdatePayload> {
  using T = ReportUpdatePayload;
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

// ---- integrations ---------------------------------------------------------------------

// POST /integrations: credentials and config are taken as given, any JSON value.
struct IntegrationCreatePayload {
  OptText company_id;
  std::string provider;  // a provider id of the catalogue
  std::string name;
  bool sandbox = false;
  FreeValue credentials;
  FreeValue config = FreeValue::object();
  OptText sync_journal_id;
  std::int64_t sync_interval_minutes = 15;

  friend bool operator==(const IntegrationCreatePayload&, const IntegrationCreatePayload&) = default;
};

template <>
struct JsonRecord<IntegrationCreatePayload> {
  using T = IntegrationCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::provider>("provider"),
      field<&T::name>("name"),
      field<&T::sandbox>("sandbox", kDefaulted),
      field<&T::credentials>("credentials"),
      field<&T::config>("config", kDefaulted),
      field<&T::sync_journal_id>("sync_journal_id"),
      field<&T::sync_interval_minutes>("sync_interval_minutes", kDefaulted),
  };
};

// ---- imports and item lists: two bodies share each member table -------------------------

// Kind: name (the body's name in refusals) and Data (the type of `data`).
template <class Kind>
struct ModeDataBody {
  OptText company_id;
  std::string mode = "merge";
  typename Kind::Data data;

  friend bool operator==(const ModeDataBody&, const ModeDataBody&) = default;
};

// Kind: name and Item (the element type of `items`).
template <class Kind>
struct ItemsBody {
  OptText company_id;
  std::vector<typename Kind::Item> items;

  friend bool operator==(const ItemsBody&, const ItemsBody&) = default;
};

template <class Kind>
struct JsonRecord<ModeDataBody<Kind>> {
  using T = ModeDataBody<Kind>;
  static constexpr std::string_view name = Kind::name;
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::mode>("mode", kDefaulted),
      field<&T::data>("data"),
  };
};

template <class Kind>
struct JsonRecord<ItemsBody<Kind>> {
  using T = ItemsBody<Kind>;
  static constexpr std::string_view name = Kind::name;
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::items>("items")};
};

struct ConfigImportKind {  // POST /annual-report/config/import: data is the exported configuration
  static constexpr std::string_view name = "ConfigImportBody";
  using Data = FreeValue;
};
struct ImportKind {  // POST /account-rules/import
  static constexpr std::string_view name = "ImportBody";
  using Data = ImportData;
};
struct BatchKind {  // POST /journals/book-batch
  static constexpr std::string_view name = "BatchBody";
  using Item = BatchRow;
};
struct ReorderKind {  // POST /annual-report/sections/reorder
  static constexpr std::string_view name = "ReorderBody";
  using Item = ReorderItem;
};

using ConfigImportBody = ModeDataBody<ConfigImportKind>;
using ImportBody = ModeDataBody<ImportKind>;
using BatchBody = ItemsBody<BatchKind>;
using ReorderBody = ItemsBody<ReorderKind>;

}  // namespace brevanto::json
