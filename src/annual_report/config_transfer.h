#pragma once
// The annual-report configuration of a company as one JSON document, and its import into the
// same or another company: sections, their account mappings, texts, stakeholders with their
// profit shares per year, fixed assets, and the suggestion and exclusion rules.
//
// Ids in the document are keys inside it: an imported section or stakeholder gets the id of
// the target's row that stands for it (found by parent and label, or by name, else new), and
// the mappings and profit shares follow those ids.

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The document of the company, members in their fixed order, as JSON text: the company's own
// rules, and the global ones too with include_global_rules. exported_at is the clock's time.
// Reads statement by statement, without a transaction; Storage from a failing read.
std::string export_config(const storage::SqliteStorage& storage, const std::string& company_id,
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
