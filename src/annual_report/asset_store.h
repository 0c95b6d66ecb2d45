#pragma once
// The SQL of the fixed-asset register. Every statement is limited to one company.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/asset_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// Filters of the register's list; an absent filter lets every asset through.
struct AssetFilter {
  OptText category;                 // an exact match
  std::optional<std::string> held_until;  // bought on or before this "%Y-%m-%d" day
  std::optional<std::string> held_from;   // and not disposed of before this one
};

void insert_asset(storage::Connection& conn, const FixedAsset& asset);
// Asset ids are unique over all companies: nothing is stored when the id is taken in any
// company or the row breaks a rule of the table (a method other than "linear" or "none").
void insert_asset_if_new(storage::Connection& conn, const FixedAsset& asset);
void clear_assets(storage::Connection& conn, const std::string& company_id);
// Every column but id and company_id; no check that a row changed.
void update_asset(storage::Connection& conn, const FixedAsset& asset);
// false when the company has no asset with that id.
bool delete_asset(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);
std::optional<FixedAsset> find_asset(storage::Connection& conn, const std::string& company_id, const std::string& id);

// In purchase-date, then description order.
std::vector<FixedAsset> list_assets(const storage::SqliteStorage& storage, const std::string& company_id,
                                    const AssetFilter& filter);
// In purchase-date, then id order: the order of the lines of the yearly depreciation entry.
std::vector<FixedAsset> assets_for_posting(storage::Connection& conn, const std::string& company_id);

// The first entry of the journal in the fiscal year whose description is LIKE the pattern.
std::optional<std::int64_t> find_entry_like(storage::Connection& conn, const std::string& company_id,
                                            std::int32_t fiscal_year, const std::string& journal_id,
                                            const std::string& pattern);

}  // namespace brevanto::annual_report
