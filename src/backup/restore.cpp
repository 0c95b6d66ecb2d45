#include "backup/restore.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <array>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/log.h"
#include "integrations/crypto.h"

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
  const fs::path pending_key = folder / kPendingKeyName;
  if (!path_exists(pending)) {
    std::error_code ec;
    if (fs::remove(pending_key, ec)) log()->info("Removed {}: its staged database never came", pending_key.string());
    return std::nullopt;
  }
  if (const auto failure = fold_log_into_file(database_path)) {
    log()->warn("Kon het log van de huidige database niet in het bestand verwerken ({}); het gaat mee opzij",
                *failure);
  }

  const std::string aside_name = "pre_restore_" + core::format_local_file_stamp(now);
  const fs::path aside = folder / (aside_name + ".db");
  const fs::path key_file = integrations::master_key_file(database_path);
  const bool key_comes = path_exists(pending_key);
  const fs::path key_aside = folder / (aside_name + ".key");
  std::vector<std::pair<fs::path, fs::path>> to_move;
  for (std::string_view suffix : kSuffixes) {
    to_move.emplace_back(with_suffix(database_path, suffix), with_suffix(aside, suffix));
  }
  if (key_comes) to_move.emplace_back(key_file, key_aside);

  std::vector<std::pair<fs::path, fs::path>> moved;
  for (const auto& [from, to] : to_move) {
    if (!path_exists(from)) continue;
    if (std::error_code ec = move_without_replacing(from, to)) {
      undo(moved);
      const std::string detail = from.string() + " -> " + to.string() + ": " + ec.message();
      log()->error("Kon huidige database niet opzij zetten: {}", detail);
      throw RestoreError("Kon huidige database niet opzij zetten", detail);
    }
    moved.emplace_back(from, to);
    if (between_moves) between_moves();
  }
  for (const auto& [from, to] : moved) {
    if (from == database_path) log()->info("Huidige database bewaard als {}", aside.string());
    if (from == key_file) log()->info("Huidige sleutel van de geheimen bewaard als {}", key_aside.string());
  }

  // Into place: the key first, so that the database is never live beside a key not its own.
  std::vector<std::pair<fs::path, fs::path>> placed;
  if (key_comes) placed.emplace_back(pending_key, key_file);
  placed.emplace_back(pending, database_path);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    std::error_code ec;
    fs::rename(placed[i].first, placed[i].second, ec);
    if (!ec) continue;
    // Without the waiting files in place the live ones go back, so the start does not continue
    // on an empty new database or with a key that opens nothing in it.
    std::error_code ignored;
    for (std::size_t j = 0; j < i; ++j) fs::rename(placed[j].second, placed[j].first, ignored);
    undo(moved);
    log()->error("Restore activation failed: {}", ec.message());
    throw RestoreError("Restore activation failed", ec.message());
  }
  if (key_comes) log()->info("De sleutel van de geheimen uit de backup staat nu op {}", key_file.string());
  log()->info("Pending restore geactiveerd \u2014 nieuwe live database: {}", database_path.string());
  ActivatedRestore activated{database_path, std::move(moved), std::nullopt};
  if (key_comes) activated.restored_key = key_file;
  return activated;
}

void revert_restore(const ActivatedRestore& restore, core::Timestamp now, const std::string& reason) {
  fs::path folder = restore.database.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path kept = folder / ("failed_restore_" + core::format_local_file_stamp(now) + ".db");
  std::vector<std::pair<fs::path, fs::path>> to_keep;
  for (std::string_view suffix : kSuffixes) {
    to_keep.emplace_back(with_suffix(restore.database, suffix), with_suffix(kept, suffix));
  }
  if (restore.restored_key) to_keep.emplace_back(*restore.restored_key, fs::path(kept).replace_extension(".key"));
  for (const auto& [from, to] : to_keep) {
    if (!path_exists(from)) continue;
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
