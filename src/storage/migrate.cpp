#include "storage/migrate.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>

#include "core/error.h"
#include "core/unicode.h"
#include "storage/company_triggers.h"
#include "storage/log.h"
#include "storage/pool.h"
#include "storage/sqlite_storage.h"
#include "storage/statistics.h"

namespace brevanto::storage {
namespace {

// Each script runs at the starts until one run reaches its end without any non-ignorable
// failure so far (an earlier failure may leave the tables it needs incomplete); its three-digit
// number is then recorded in applied_data_fixes and later starts skip it, so that a start on an
// up-to-date database does no schema work. A database from before the record holds only the
// numbers of the run-once scripts below: its first start replays every other script, which is
// safe because every statement may run again. So a script, once released, never changes: the
// schema changes by adding a script at the end of the list.
//
// Run-once scripts: data fixes that users may later undo on purpose. 053 puts users without a
// group into the system group named like their old role, and running it again would give back
// the memberships an administrator removed. A run-once script is never run twice: not knowing
// whether it ran, it is left for a later start. And it is recorded only when the data it
// converts into is there: 053 gives users the system group of their role, and on a database
// from before groups the start-up seeds those groups only after the migrations. Until they
// exist the conversion stays pending, and run_pending_data_fixes (called by the start-up after
// its seeds) finishes it.
struct RunOnceScript {
  int number;
  std::string_view ready;  // a query that answers 1 when the script's work may be recorded
};
//
// Scripts that gather statistics (ANALYZE) or copy every row of a large table are run-once too.
// Statistics are kept fresh instead by a bounded ANALYZE after a run that applied a script
// (analyze_tables), and while the server runs (storage/statistics.h).
constexpr std::array<RunOnceScript, 5> kRunOnceScripts{{
    {19, "SELECT 1"},
    {53, "SELECT NOT EXISTS (SELECT 1 FROM users) OR EXISTS (SELECT 1 FROM groups WHERE is_system = 1)"},
    {56, "SELECT 1"},
    {63, "SELECT 1"},
    {83, "SELECT 1"},
}};

// Scripts replayed at every start, recorded or not, for what they keep true of the rows: the
// seeded currencies (007) and global account rules (016) come back when deleted, a section holds
// an account once (018), unused password-reset codes and tokens kept in clear end at a start
// (032, 075), and every company has its mailbox filter mode and the tax office's address moves
// off its old defaults (246, which does through the settings' key what 029, 030 and 034 did by
// reading every settings row). Each writes nothing when nothing is to be done.
constexpr std::array<int, 6> kEveryStartScripts{7, 16, 18, 32, 75, 246};

constexpr std::string_view kCreateAppliedDataFixes =
    "CREATE TABLE IF NOT EXISTS applied_data_fixes ("
    "name TEXT PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT (datetime('now')))";
constexpr std::string_view kAppliedScripts = "SELECT name FROM applied_data_fixes";
constexpr std::string_view kRecordScript = "INSERT OR IGNORE INTO applied_data_fixes (name) VALUES (?1)";

const RunOnceScript* run_once(int number) {
  auto it = std::find_if(kRunOnceScripts.begin(), kRunOnceScripts.end(),
                         [&](const RunOnceScript& s) { return s.number == number; });
  return it == kRunOnceScripts.end() ? nullptr : &*it;
}

bool every_start(int number) {
  return std::find(kEveryStartScripts.begin(), kEveryStartScripts.end(), number) != kEveryStartScripts.end();
}

std::string fix_name(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", number);
  return buf;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// SQLite's own message for a storage failure, the display text for anything else.
std::string error_text(const std::exception& e) {
  if (const auto* de = dynamic_cast<const core::DomainError*>(&e)) {
    if (de->kind() == core::DomainError::Kind::Storage) return de->text();
  }
  return e.what();
}

class Runner {
 public:
  explicit Runner(const SqliteStorage& storage) : storage_(storage) {}

  MigrationReport run(const std::vector<MigrationScript>& scripts) {
    const std::optional<std::set<std::string>> recorded = read_record();
    for (const MigrationScript& script : scripts) {
      const bool done = recorded && recorded->contains(fix_name(script.number));
      const bool always = every_start(script.number);
      if (done && !always) continue;
      const RunOnceScript* once = run_once(script.number);
      if (once && !recorded) {
        // Not knowing whether a data fix ran, it is left for the next start rather than
        // applied a second time.
        log()->error("Migration script {} skipped: cannot tell whether it already ran", fix_name(script.number));
        continue;
      }
      for (const std::string& statement : split_migration_statements(script.sql)) {
        const std::string_view trimmed = core::trim(statement);
        if (!trimmed.empty()) run_statement(trimmed);
      }
      if (!done) ++report_.applied;
      if (!done && report_.failed.empty() && (!once || is_ready(*once))) record_applied(script.number);
    }
    return std::move(report_);
  }

 private:
  void run_statement(std::string_view statement) {
    try {
      auto conn = storage_.acquire();
      conn->exec(statement);
      ++report_.executed;
    } catch (const std::exception& e) {
      const std::string text = error_text(e);
      if (is_ignorable_migration_error(text)) {
        log()->debug("Migration statement skipped (already applied): {}", text);
        report_.skipped.push_back(text);
      } else {
        log()->error(
            "Migration statement FAILED (not an 'already applied' error — check the schema): {}\n"
            "  statement: {}",
            text, core::first_chars(statement, 200));
        report_.failed.push_back(text);
      }
    }
  }

  bool is_ready(const RunOnceScript& script) {
    try {
      auto conn = storage_.acquire();
      return query_int(*conn, script.ready) == 1;
    } catch (const std::exception& e) {
      log()->error("Migration script {} left pending: {}", fix_name(script.number), error_text(e));
      return false;
    }
  }

  void record_applied(int number) {
    try {
      auto conn = storage_.acquire();
      execute(*conn, kRecordScript, fix_name(number));
    } catch (const std::exception& e) {
      log()->error("Migration script {} ran, but recording that failed: {}", fix_name(number), error_text(e));
      report_.failed.push_back(error_text(e));
    }
  }

  // The numbers of the scripts recorded as done, read once; nothing when they cannot be told.
  std::optional<std::set<std::string>> read_record() {
    try {
      auto conn = storage_.acquire();
      conn->exec(kCreateAppliedDataFixes);
      std::set<std::string> names;
      query(*conn, kAppliedScripts, [&](const Row& row) { names.insert(row.text("name")); });
      return names;
    } catch (const std::exception& e) {
      log()->error("Migration bookkeeping failed: {}", error_text(e));
      report_.failed.push_back(error_text(e));
      return std::nullopt;
    }
  }

  const SqliteStorage& storage_;
  MigrationReport report_;
};

}  // namespace

std::vector<std::string> split_migration_statements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  bool in_trigger = false;
  std::size_t pos = 0;
  while (pos < script.size()) {
    const std::size_t end = script.find('\n', pos);
    std::string_view line = script.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? script.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view trimmed = core::trim(line);
    if (trimmed.substr(0, 2) == "--") continue;  // a comment line never reaches SQLite
    current.append(line).push_back('\n');
    if (trimmed.empty()) continue;

    const std::string upper = core::ascii_upper(trimmed);
    bool ends = false;
    if (in_trigger) {
      ends = upper == "END;";
    } else if (upper == "BEGIN" || ends_with(upper, " BEGIN")) {
      in_trigger = true;
    } else {
      ends = ends_with(upper, ";");
    }
    if (ends) {
      statements.push_back(std::move(current));
      current.clear();
      in_trigger = false;
    }
  }
  if (!core::trim(current).empty()) statements.push_back(std::move(current));
  return statements;
}

bool is_ignorable_migration_error(std::string_view error_text) {
  static constexpr std::array<std::string_view, 6> kDone{"duplicate column name", "already exists", "duplicate",
                                                         "no such column",        "no such table",  "no such index"};
  const std::string lower = core::ascii_lower(error_text);
  return std::any_of(kDone.begin(), kDone.end(),
                     [&](std::string_view needle) { return lower.find(needle) != std::string::npos; });
}

bool runs_once(int number) { return run_once(number) != nullptr; }

int newest_migration_number() {
  const std::vector<MigrationScript>& scripts = migration_scripts();
  return scripts.empty() ? 0 : scripts.back().number;
}

MigrationReport run_migrations(const SqliteStorage& storage, const std::vector<MigrationScript>& scripts) {
  // The scripts commit statement after statement, many of them over the same pages: the log is
  // copied into the file once they are through, rather than between them on the cores they need.
  const CheckpointHold hold(storage.pool());
  return Runner(storage).run(scripts);
}

MigrationReport run_pending_data_fixes(const SqliteStorage& storage) {
  std::vector<MigrationScript> pending;
  for (const MigrationScript& script : migration_scripts()) {
    if (run_once(script.number)) pending.push_back(script);
  }
  return run_migrations(storage, pending);
}

bool SqliteStorage::migrate() const {
  try {
    const MigrationReport report = run_migrations(*this, migration_scripts());
    auto conn = acquire();
    check_company_triggers(*conn);
    if (report.applied > 0) analyze_tables(*conn);
    if (!report.failed.empty()) return false;
    // The number is the program's own, never outside input.
    if (query_int(*conn, "PRAGMA user_version") < newest_migration_number()) {
      conn->exec("PRAGMA user_version = " + std::to_string(newest_migration_number()));
    }
    return true;
  } catch (const std::exception& e) {
    log()->error("Migration run stopped early: {}", error_text(e));
    return false;
  }
}

}  // namespace brevanto::storage
