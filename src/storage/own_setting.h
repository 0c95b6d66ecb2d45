#pragma once
// A setting of one company without the fallback to "default" (get_setting, sqlite_storage.h,
// falls back), for values that must never be borrowed from another company.

#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::storage {

// The company's own row; nothing without one. A failed query counts as a missing row.
std::optional<std::string> get_own_setting(const SqliteStorage& storage, const std::string& company_id,
                                           const std::string& key);

}  // namespace brevanto::storage
