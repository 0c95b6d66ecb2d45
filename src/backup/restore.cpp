#include "backup/restore.h"

#include <spdlog/spdlog.h>

#include <array>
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

void undo(std::vector<std::pair<fs::path, fs::path>>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    std::error_code ec;
    fs::rename(it->second, it->first, ec);
    if (ec) log()->error("Kon {} niet terugzetten naar {}: {}", it->second.string(), it->first.string(), ec.message());
  }
  moved.clear();
}

}  // namespace

std::optional<ActivatedRestore> activate_pending_restore(const fs::path& database_path, core::Timestamp now) {
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path pending = folder / kPendingRestoreName;
  if (!path_exists(pending)) return std::nullopt;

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
