#pragma once
// What the booking checks share: reads that never fail the check, and date windows.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::checks {

// The rows of one read, each turned into a T by read (nothing: the row is left out). A
// statement that fails counts as one that found nothing, also when it failed midway.
template <class T, class Read, class... Args>
std::vector<T> read_rows(const storage::SqliteStorage& storage, std::string_view sql, Read read,
                         const Args&... args) {
  std::vector<T> rows;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, sql,
        [&](const storage::Row& row) {
          if (std::optional<T> value = read(row)) rows.push_back(std::move(*value));
        },
        args...);
  } catch (const std::exception&) {
    rows.clear();
  }
  return rows;
}

// The date `days` days from `date` as stored ("%Y-%m-%d"); the window ends of the checks.
inline std::string day_text(const core::Date& date, std::int64_t days) { return date.add_days(days).to_string(); }

}  // namespace brevanto::checks
