/*
 * Collects the names of the company triggers in one query, then looks up the expected name for
 * each tenant table and logs a warning where it is absent. It reports only; the schema stays as it
 * is.
 */
#include "storage/company_triggers.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <set>
#include <string>

#include "storage/log.h"
#include "storage/sqlite.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {

void check_company_triggers(Connection& conn) {
  std::set<std::string> names;
  try {
    // "_" matches any single character in LIKE, so extra names may come in; the exact lookup below
    // decides.
    query(conn, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%_company_fk'",
          [&](const Row& row) { names.insert(row.text("name")); });
  } catch (const std::exception&) {
    names.clear();  // unreadable: every table then counts as missing its trigger
  }
  for (std::string_view table : TENANT_TABLES) {
    const std::string trigger = "trg_" + std::string(table) + "_company_fk";
    if (names.count(trigger) == 0) {
      log()->warn(
          "TENANT_TABLES integriteit: tabel '{}' heeft geen BEFORE INSERT-trigger. Voeg 'em toe in een nieuwe "
          "migratie of haal 'm uit TENANT_TABLES.",
          table);
    }
  }
}

}  // namespace brevanto::storage
