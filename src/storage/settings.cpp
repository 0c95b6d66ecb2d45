#include <sqlite3.h>

#include <optional>

#include "storage/pool.h"
#include "storage/own_setting.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

constexpr std::string_view kWriteSetting =
    "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, "
    "COALESCE((SELECT description FROM settings WHERE company_id = ?1 AND key = ?2), ''))";

// Whether the connection reads the settings as they stand now. Not inside a read transaction:
// its snapshot may be older than a save that has moved the generation already, and what it
// sees filed under that generation would answer the old value to every reader after it.
// A write transaction holds the write lock, so its snapshot is the newest; its own uncommitted
// changes are nobody else's.
bool reads_current_settings(Connection& conn) {
  return sqlite3_txn_state(conn.handle(), "main") != SQLITE_TXN_READ && !conn.settings_changed_uncommitted();
}

// The value of one row; a failing statement counts as a missing row. Read through the pool's
// cache where the connection reads the settings as they stand now.
std::optional<std::string> read_setting(const SqliteStorage& storage, const std::string& company_id,
                                        const std::string& key) {
  try {
    auto conn = storage.acquire();
    Pool& pool = storage.pool();
    const bool cacheable = reads_current_settings(*conn);
    const std::uint64_t generation = pool.write_events().settings_generation();
    std::string cache_key = company_id + '\x1f' + key;
    if (cacheable) {
      if (auto cached = pool.settings_cache().find(cache_key, generation)) return *cached;
    }
    std::optional<std::string> value;
    query(
        *conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2",
        [&](const Row& row) { value = row.text_at(0); }, company_id, key);
    if (cacheable) pool.settings_cache().put(std::move(cache_key), value, generation);
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> get_own_setting(const SqliteStorage& storage, const std::string& company_id,
                                           const std::string& key) {
  return read_setting(storage, company_id, key);
}

std::string get_setting(const SqliteStorage& storage, const std::string& company_id, const std::string& key,
                        const std::string& default_value) {
  if (auto own = read_setting(storage, company_id, key)) return *own;
  if (company_id == "default") return default_value;
  if (auto fallback = read_setting(storage, "default", key)) return *fallback;
  return default_value;
}

std::string company_display_name(const SqliteStorage& storage, const std::string& company_id) {
  if (auto own = read_setting(storage, company_id, "company_name"); own && !own->empty()) return *own;
  std::string name;
  query(
      *storage.acquire(), "SELECT name FROM companies WHERE id = ?1",
      [&](const Row& row) { name = row.text_at(0).value_or(""); }, company_id);
  return name.empty() ? company_id : name;
}

void set_setting(Connection& conn, const std::string& company_id, const std::string& key, const std::string& value) {
  execute(conn, kWriteSetting, company_id, key, value);
}

}  // namespace brevanto::storage
