#include "backup/restore.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <array>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/log.h"

namespace brevanto::backup {

namespace fs = std::filesystem;

namespace {

// The live file's companions: a write-ahead log left beside the restored file would be
// replayed into it.
constexpr std::array<std::string_view, 3> kSuffixes{"", "-wal", "-shm"};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Renames, never replacing a file already at the target.
std::error_code move_without_replacing(const fs::path& from, const fs::path& to) {
  if (path_exists(to)) return std::make_error_code(std::errc::file_exists);
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

bool is_sqlite_file(const fs::path& path) {
  std::string head(kSqliteHeader.size(), '\0');
  std::ifstream in(path, std::ios::binary);
  return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == kSqliteHeader;
}

// Copies the write-ahead log that a server ended without closing left beside the live file into
// the file itself, and closes it: SQLite then removes the log and its index, so the file set
// aside is whole by itself however its moves are interrupted. The text of what failed when it
// cannot (the companions then go along under the file's name, as before). A file that is no
// database is left to the moves as it is: SQLite would take its log for an empty one.
std::optional<std::string> fold_log_into_file(const fs::path& database) {
  if (!path_exists(with_suffix(database, "-wal"))) return std::nullopt;
  if (!path_exists(database)) return "the file itself is missing";
  if (!is_sqlite_file(database)) return "not a database";
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::optional<std::string> failure;
  if (rc != SQLITE_OK) failure = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
  char* error = nullptr;
  if (!failure && sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, &error) != SQLITE_OK) {
    failure = error != nullptr ? error : sqlite3_errmsg(raw);
  }
  sqlite3_free(error);
  sqlite3_close(raw);
  std::error_code ec;
  if (!failure && path_exists(with_suffix(database, "-wal")) && fs::file_size(with_suffix(database, "-wal"), ec) != 0) {
    failure = "the log is still there after the copy";
  }
  return failure;
}

void undo(std::vector<std::pair<fs::path, fs::path>>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    std::error_code ec;
    fs::rename(it->second, it->first, ec);
    if (ec) log()->error("Kon {} niet terugzetten naar {}: {}", it->second.string(), it->first.string(), ec.message());
  }
  moved.clear();
}

}  // namespace

std::optional<ActivatedRestore> activate_pending_restore(const fs::path& database_path, core::Timestamp now,
                                                         const std::function<void()>& between_moves) {
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path pending = folder / kPendingRestoreName;
  if (!path_exists(pending)) return std::nullopt;
  if (const auto failure = fold_log_into_file(database_path)) {
    log()->warn("Kon het log van de huidige database niet in het bestand verwerken ({}); het gaat mee opzij",
                *failure);
  }

  const fs::path aside = folder / ("pre_restore_" + core::format_local_file_stamp(now) + ".db");
  std::vector<std::pair<fs::path, fs::path>> moved;
  for (std::string_view suffix : kSuffixes) {
    const fs::path from = with_suffix(database_path, suffix);
    if (!path_exists(from)) continue;
    const fs::path to = with_suffix(aside, suffix);
    if (std::error_code ec = move_without_replacing(from, to)) {
      undo(moved);
      const std::string detail = from.string() + " -> " + to.string() + ": " + ec.message();
      log()->error("Kon huidige database niet opzij zetten: {}", detail);
      throw RestoreError("Kon huidige database niet opzij zetten", detail);
    }
    moved.emplace_back(from, to);
    if (between_moves) between_moves();
  }
  if (!moved.empty()) log()->info("Huidige database bewaard als {}", aside.string());

  std::error_code ec;
  fs::rename(pending, database_path, ec);
  if (ec) {
    // Without the waiting file in place the live file goes back, so the start does not
    // continue on an empty new database.
    undo(moved);
    log()->error("Restore activation failed: {}", ec.message());
    throw RestoreError("Restore activation failed", ec.message());
  }
  log()->info("Pending restore geactiveerd \u2014 nieuwe live database: {}", database_path.string());
  return ActivatedRestore{database_path, std::move(moved)};
}

void revert_restore(const ActivatedRestore& restore, core::Timestamp now, const std::string& reason) {
  fs::path folder = restore.database.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path kept = folder / ("failed_restore_" + core::format_local_file_stamp(now) + ".db");
  for (std::string_view suffix : kSuffixes) {
    const fs::path from = with_suffix(restore.database, suffix);
    if (!path_exists(from)) continue;
    const fs::path to = with_suffix(kept, suffix);
    if (std::error_code ec = move_without_replacing(from, to)) {
      const std::string detail = from.string() + " -> " + to.string() + ": " + ec.message();
      log()->error("Restore terugdraaien mislukt: {}", detail);
      throw RestoreError("Restore terugdraaien mislukt", detail);
    }
  }
  for (const auto& [original, aside] : restore.set_aside) {
    if (std::error_code ec = move_without_replacing(aside, original)) {
      const std::string detail = aside.string() + " -> " + original.string() + ": " + ec.message();
      log()->error("Restore terugdraaien mislukt: {}", detail);
      throw RestoreError("Restore terugdraaien mislukt", detail);
    }
  }
  log()->error(
      "Restore teruggedraaid: de herstelde database kon niet worden geopend en gemigreerd ({}); de vorige "
      "database staat weer op {}, de herstelde is bewaard als {}",
      reason, restore.database.string(), kept.string());
}

}  // namespace brevanto::backup
