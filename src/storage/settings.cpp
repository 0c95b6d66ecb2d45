#include <optional>

#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// The value of one row; a failing statement counts as a missing row.
std::optional<std::string> read_setting(const SqliteStorage& storage, const std::string& company_id,
                                        const std::string& key) {
  try {
    auto conn = storage.acquire();
    std::optional<std::string> value;
    query(
        *conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2",
        [&](const Row& row) { value = row.text_at(0); }, company_id, key);
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string get_setting(const SqliteStorage& storage, const std::string& company_id, const std::string& key,
                        const std::string& default_value) {
  if (auto own = read_setting(storage, company_id, key)) return *own;
  if (company_id == "default") return default_value;
  if (auto fallback = read_setting(storage, "default", key)) return *fallback;
  return default_value;
}

}  // namespace brevanto::storage
