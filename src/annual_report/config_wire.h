/*
 * Gives the JSON layer one compile-time description for each struct of the configuration document,
 * so that it can write the document without code of its own for each type. The document's record
 * names the lists, and the element type of each list has a record here too. The version marker
 * alone brings its own write function. Whatever writes the document must include these
 * specializations before it first uses the templates for these types.
 */
#pragma once
// The wire form of the annual-report configuration document, as the export writes it.

#include <string_view>

#include "annual_report/config_transfer.h"
#include "json/record.h"

namespace brevanto::json {

// ConfigVersion has no fields, so there is no member to point at and the number comes from here.
template <>
struct JsonCustom<annual_report::ConfigVersion> {
  // The 1 stands both in the schema and in write; change the two together, or the output no longer
  // matches its own schema.
  static constexpr std::string_view schema = R"({"type":"integer","const":1})";
  static void write(Writer& w, const annual_report::ConfigVersion&) { w.integer(1); }
};

// Each entry pairs a field with its JSON key. Renaming a field breaks the build here, but a field
// added to the struct is left out silently until it gets an entry.
template <>
struct JsonRecord<annual_report::ConfigSection> {
  using T = annual_report::ConfigSection;
  static constexpr std::string_view name = "ConfigSection";
  static constexpr MemberDesc members[] = {
      written<&T::local_id>("local_id"),
      written<&T::parent>("parent"),
      written<&T::sort_order>("sort_order"),
      written<&T::label>("label"),
      written<&T::show_detail>("show_detail"),
      written<&T::calculated>("calculated"),
      written<&T::calculated_formula>("calculated_formula"),
  };
};

// section_local_id repeats the local_id of an element in sections; parent and label travel with it
// as a second way to find the section.
template <>
struct JsonRecord<annual_report::ConfigSectionAccount> {
  using T = annual_report::ConfigSectionAccount;
  static constexpr std::string_view name = "ConfigSectionAccount";
  static constexpr MemberDesc members[] = {
      written<&T::section_local_id>("section_local_id"),
      written<&T::section_parent>("section_parent"),
      written<&T::section_label>("section_label"),
      written<&T::account_id>("account_id"),
      written<&T::sub_label>("sub_label"),
      written<&T::sort_order>("sort_order"),
  };
};

// ReportText belongs to the layout model and not to the document alone. A second specialization
// for it in a header included alongside would not compile.
template <>
struct JsonRecord<annual_report::ReportText> {
  using T = annual_report::ReportText;
  static constexpr std::string_view name = "ReportText";
  static constexpr MemberDesc members[] = {written<&T::key>("key"), written<&T::value>("value")};
};

// The id written here is what the stakeholder_id of a profit share refers to.
template <>
struct JsonRecord<annual_report::ConfigStakeholder> {
  using T = annual_report::ConfigStakeholder;
  static constexpr std::string_view name = "ConfigStakeholder";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::name>("name"),
      written<&T::role>("role"),
      written<&T::share_pct>("share_pct"),
      written<&T::capital_account_id>("capital_account_id"),
      written<&T::current_account_id>("current_account_id"),
      written<&T::interest_rate_pct>("interest_rate_pct"),
      written<&T::sort_order>("sort_order"),
  };
};

// Both numbers are strings in the struct, but only fixed_interest_amount is documented as a
// decimal; share_pct goes out as plain text.
template <>
struct JsonRecord<annual_report::ConfigProfitShare> {
  using T = annual_report::ConfigProfitShare;
  static constexpr std::string_view name = "ConfigProfitShare";
  static constexpr MemberDesc members[] = {
      written<&T::stakeholder_id>("stakeholder_id"),
      written<&T::fiscal_year>("fiscal_year"),
      written<&T::share_pct>("share_pct"),
      documented_as<core::Decimal>(written<&T::fixed_interest_amount>("fixed_interest_amount")),
      written<&T::notes>("notes"),
  };
};

// Dates and amounts are held as text, and documented_as ties them to core::Date and core::Decimal.
// disposed_date is optional and still carries the date type.
template <>
struct JsonRecord<annual_report::ConfigFixedAsset> {
  using T = annual_report::ConfigFixedAsset;
  static constexpr std::string_view name = "ConfigFixedAsset";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::description>("description"),
      written<&T::category>("category"),
      documented_as<core::Date>(written<&T::purchase_date>("purchase_date")),
      documented_as<core::Decimal>(written<&T::purchase_price>("purchase_price")),
      written<&T::depreciation_method>("depreciation_method"),
      written<&T::depreciation_years>("depreciation_years"),
      written<&T::asset_account_id>("asset_account_id"),
      written<&T::accumulated_depreciation_account_id>("accumulated_depreciation_account_id"),
      written<&T::expense_account_id>("expense_account_id"),
      documented_as<core::Date>(written<&T::disposed_date>("disposed_date")),
      documented_as<core::Decimal>(written<&T::residual_value>("residual_value")),
      written<&T::notes>("notes"),
  };
};

// priority is a number and notes may be absent; the remaining members are plain strings.
template <>
struct JsonRecord<annual_report::ConfigSuggestionRule> {
  using T = annual_report::ConfigSuggestionRule;
  static constexpr std::string_view name = "ConfigSuggestionRule";
  static constexpr MemberDesc members[] = {
      written<&T::scope>("scope"),
      written<&T::prefix>("prefix"),
      written<&T::account_type>("account_type"),
      written<&T::section_label>("section_label"),
      written<&T::priority>("priority"),
      written<&T::notes>("notes"),
  };
};

template <>
struct JsonRecord<annual_report::ConfigExclusionRule> {
  using T = annual_report::ConfigExclusionRule;
  static constexpr std::string_view name = "ConfigExclusionRule";
  static constexpr MemberDesc members[] = {
      written<&T::scope>("scope"),
      written<&T::match_type>("match_type"),
      written<&T::pattern>("pattern"),
      written<&T::target_scope>("target_scope"),
      written<&T::notes>("notes"),
  };
};

// sections stand before section_accounts and stakeholders before profit_shares, so a reader going
// from top to bottom meets an id before the elements that refer to it.
template <>
struct JsonRecord<annual_report::AnnualReportConfigDocument> {
  using T = annual_report::AnnualReportConfigDocument;
  static constexpr std::string_view name = "AnnualReportConfigDocument";
  static constexpr MemberDesc members[] = {
      written<&T::version>("version"),
      written<&T::exported_at>("exported_at"),
      written<&T::source_company_id>("source_company_id"),
      written<&T::include_global_rules>("include_global_rules"),
      written<&T::sections>("sections"),
      written<&T::section_accounts>("section_accounts"),
      written<&T::texts>("texts"),
      written<&T::stakeholders>("stakeholders"),
      written<&T::profit_shares>("profit_shares"),
      written<&T::fixed_assets>("fixed_assets"),
      written<&T::suggestion_rules>("suggestion_rules"),
      written<&T::exclusion_rules>("exclusion_rules"),
  };
};

}  // namespace brevanto::json
