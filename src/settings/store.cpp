#include "settings/store.h"

namespace brevanto::settings {
namespace {

constexpr std::string_view kListDefault =
    "SELECT key, value, description FROM settings WHERE company_id = 'default' ORDER BY key";

// Each column falls back on its own: a company row with a null description shows the
// description of "default". Keys compare in the column's BINARY collation, which is byte order.
constexpr std::string_view kListMerged =
    "SELECT k.key, COALESCE(c.value, d.value), COALESCE(c.description, d.description) "
    "FROM (SELECT key FROM settings WHERE company_id = ?1 "
    "      UNION SELECT key FROM settings WHERE company_id = 'default') AS k "
    "LEFT JOIN settings c ON c.company_id = ?1 AND c.key = k.key "
    "LEFT JOIN settings d ON d.company_id = 'default' AND d.key = k.key "
    "ORDER BY k.key";

constexpr std::string_view kPutSetting =
    "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, ?4)";

}  // namespace

std::vector<SettingEntry> list_setting_rows(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<SettingEntry> rows;
  const auto on_row = [&](const storage::Row& row) {
    rows.push_back({row.text_at(0).value_or(""), row.text_at(1).value_or(""), row.text_at(2)});
  };
  auto conn = storage.acquire();
  if (company_id == "default") {
    storage::query(*conn, kListDefault, on_row);
  } else {
    storage::query(*conn, kListMerged, on_row, company_id);
  }
  return rows;
}

void put_setting_row(const storage::SqliteStorage& storage, const std::string& company_id, const SettingEntry& row) {
  storage::execute(*storage.acquire(), kPutSetting, company_id, row.key, row.value, row.description);
}

}  // namespace brevanto::settings
