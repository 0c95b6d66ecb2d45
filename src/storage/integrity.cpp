#include <spdlog/spdlog.h>

#include "storage/log.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {

std::uint64_t SqliteStorage::check_company_integrity() const {
  // Table names come from the fixed TENANT_TABLES list, never from outside input.
  auto count = [this](const std::string& sql) -> std::int64_t {
    try {
      auto conn = acquire();
      return query_int(*conn, sql);
    } catch (const std::exception& e) {
      log()->debug("company_id integrity check skipped: {}", e.what());
      return 0;
    }
  };
  std::uint64_t total = 0;
  for (std::string_view table : TENANT_TABLES) {
    const std::string name(table);
    const std::int64_t orphans =
        count("SELECT COUNT(*) FROM " + name + " WHERE company_id NOT IN (SELECT id FROM companies)");
    if (orphans > 0) {
      log()->warn("company_id integrity: {} orphan rows in table '{}' (company_id not in companies)", orphans, name);
      total += static_cast<std::uint64_t>(orphans);
    }
  }
  const std::int64_t audit_orphans = count(
      "SELECT COUNT(*) FROM audit_log WHERE company_id IS NOT NULL AND company_id NOT IN (SELECT id FROM companies)");
  if (audit_orphans > 0) {
    log()->warn("company_id integrity: {} orphan rows in audit_log", audit_orphans);
    total += static_cast<std::uint64_t>(audit_orphans);
  }
  return total;
}

}  // namespace brevanto::storage
