#pragma once
// The annual-report configuration of a company as one JSON document, and its import into the
// same or another company: sections, their account mappings, texts, stakeholders with their
// profit shares per year, fixed assets, and the suggestion and exclusion rules.
//
// Ids in the document are keys inside it: an imported section or stakeholder gets the id of
// the target's row that stands for it (found by parent and label, or by name, else new), and
// the mappings and profit shares follow those ids.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/layout_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The elements of the document, one per row, each with every member (config_wire.h writes
// them). A row's company, its timestamps and the ids of rules and profit shares stay behind.
struct ConfigSection {
  std::int64_t local_id = 0;  // the section's id here: a key inside the document only
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  bool show_detail = false;
  bool calculated = false;
  OptText calculated_formula;
};

struct ConfigSectionAccount {
  std::int64_t section_local_id = 0;
  std::string section_parent;  // with the label, finds the section where its id is not one of the document's
  std::string section_label;
  std::string account_id;
  OptText sub_label;
  std::int64_t sort_order = 0;
};

struct ConfigStakeholder {
  std::string id;
  std::string name;
  std::string role;
  std::string share_pct;
  OptText capital_account_id;
  OptText current_account_id;
  OptText interest_rate_pct;
  std::int64_t sort_order = 0;
};

struct ConfigProfitShare {
  std::string stakeholder_id;
  std::int32_t fiscal_year = 0;
  std::string share_pct;
  std::string fixed_interest_amount;
  OptText notes;
};

struct ConfigFixedAsset {
  std::string id;
  std::string description;
  OptText category;
  std::string purchase_date;
  std::string purchase_price;
  std::string depreciation_method;
  std::int64_t depreciation_years = 0;
  OptText asset_account_id;
  OptText accumulated_depreciation_account_id;
  OptText expense_account_id;
  OptText disposed_date;
  std::string residual_value;
  OptText notes;
};

struct ConfigSuggestionRule {
  std::string scope;
  std::string prefix;
  std::string account_type;
  std::string section_label;
  std::int64_t priority = 0;
  OptText notes;
};

struct ConfigExclusionRule {
  std::string scope;
  std::string match_type;
  std::string pattern;
  std::string target_scope;
  OptText notes;
};

// The document's version: 1.
struct ConfigVersion {};

struct AnnualReportConfigDocument {
  ConfigVersion version;
  std::string exported_at;
  std::string source_company_id;
  bool include_global_rules = false;
  std::vector<ConfigSection> sections;
  std::vector<ConfigSectionAccount> section_accounts;
  std::vector<ReportText> texts;
  std::vector<ConfigStakeholder> stakeholders;
  std::vector<ConfigProfitShare> profit_shares;
  std::vector<ConfigFixedAsset> fixed_assets;
  std::vector<ConfigSuggestionRule> suggestion_rules;
  std::vector<ConfigExclusionRule> exclusion_rules;
};

// The document of the company: the company's own rules, and the global ones too with
// include_global_rules. exported_at is the clock's time. Reads statement by statement,
// without a transaction; Storage from a failing read.
AnnualReportConfigDocument export_config(const storage::SqliteStorage& storage, const std::string& company_id,
                                         bool include_global_rules);

struct ConfigImport {
  std::string target_company_id;  // admitted, with the right to change its configuration
  std::string mode;               // "replace" clears the target's configuration first; anything else adds
  const nlohmann::ordered_json& data;
  // Global rules act in every company: without the installation-wide right their elements
  // are passed over, and the company's own rules are still imported.
  bool write_global_rules = false;
};

// One transaction: all of the document or nothing. Validation
// "error.annual_report.config_not_object" when data is no JSON object, before any statement.
// An element without its key member is skipped. Storage for what the tables refuse (a parent,
// role, scope or list value outside their lists; a company that does not exist), and
// "FOREIGN KEY constraint failed" for a profit share whose stakeholder is neither in the
// document nor one of the target's; Validation "error.amount.negative|field=fixed_assets[<i>].
// purchase_price" (422) for a fixed asset that cost less than nothing. The amounts of assets
// and profit shares are held as the register holds them (core::read_book_amount, stored in
// cents) and an asset's dates are read by core::book_date (stored as Date::to_string writes
// them), each refusal naming the element's member ("fixed_assets[<i>].purchase_date",
// "profit_shares[<i>].fixed_interest_amount").
void import_config(const storage::SqliteStorage& storage, const ConfigImport& request);

}  // namespace brevanto::annual_report
