#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "storage/log.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// The companies whose row went while rows of theirs may remain, leaving out an id that a
// company has again: its rows are that company's.
constexpr std::string_view kRemovedCompanies =
    "SELECT id FROM removed_companies WHERE id NOT IN (SELECT id FROM companies) ORDER BY id";

}  // namespace

std::uint64_t SqliteStorage::check_company_integrity() const {
  // Table names come from the fixed TENANT_TABLES list, never from outside input.
  auto count = [this](const std::string& sql, const std::string& ids) -> std::int64_t {
    try {
      auto conn = acquire();
      return query_int(*conn, sql, ids);
    } catch (const std::exception& e) {
      log()->debug("company_id integrity check skipped: {}", e.what());
      return 0;
    }
  };
  nlohmann::json removed = nlohmann::json::array();
  try {
    query(*acquire(), kRemovedCompanies, [&](const Row& row) { removed.push_back(row.text_at(0).value_or("")); });
  } catch (const std::exception& e) {
    log()->debug("company_id integrity check skipped: {}", e.what());
  }
  if (removed.empty()) return 0;
  const std::string ids = removed.dump();
  std::uint64_t total = 0;
  for (std::string_view table : TENANT_TABLES) {
    const std::string name(table);
    const std::int64_t orphans =
        count("SELECT COUNT(*) FROM " + name + " WHERE company_id IN (SELECT value FROM json_each(?1))", ids);
    if (orphans > 0) {
      log()->warn("company_id integrity: {} orphan rows in table '{}' (company_id not in companies)", orphans, name);
      total += static_cast<std::uint64_t>(orphans);
    }
  }
  const std::int64_t audit_orphans =
      count("SELECT COUNT(*) FROM audit_log WHERE company_id IN (SELECT value FROM json_each(?1))", ids);
  if (audit_orphans > 0) {
    log()->warn("company_id integrity: {} orphan rows in audit_log", audit_orphans);
    total += static_cast<std::uint64_t>(audit_orphans);
  }
  return total;
}

}  // namespace brevanto::storage
