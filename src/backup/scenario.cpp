#include "backup/scenario.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>

#include "access/company_members.h"
#include "audit/writer.h"
#include "backup/outside_db.h"
#include "backup/staging.h"
#include "backup/temp_file.h"
#include "companies/creation.h"
#include "companies/scenario_tables.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/test_stop.h"
#include "scenarios/copy.h"
#include "storage/pool.h"
#include "storage/statistics.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
using storage::Connection;
namespace {

constexpr std::string_view kAttachBackup = "ATTACH DATABASE ?1 AS outside";
constexpr std::string_view kBackupCompanyName = "SELECT name FROM outside.companies WHERE id = ?1 LIMIT 1";
// The copy reads "bak": a temporary database of the connection (gone when it closes) that holds
// only plain tables of the backup's rows. Our own triggers write into virtual tables, which SQLite
// allows only with the schema trusted, and the schema may be trusted only once the backup's own
// is detached.
constexpr std::string_view kAttachStaging = "ATTACH DATABASE '' AS bak";
constexpr std::string_view kDetachBackup = "DETACH DATABASE outside";
constexpr std::string_view kBackupHasTable =
    "SELECT COUNT(*) FROM outside.sqlite_master WHERE type = 'table' AND name = ?1";
// The tables of the people the scenario takes over.
constexpr std::array<std::string_view, 4> kMemberTables{"groups", "group_permissions", "user_groups",
                                                        "user_companies"};
constexpr std::string_view kLiveCompany = "SELECT id FROM main.companies WHERE id = ?1 LIMIT 1";
constexpr std::string_view kColumns = "SELECT name FROM pragma_table_info(?1, ?2)";
constexpr std::size_t kStatementCache = 32;

[[noreturn]] void fail(const std::string& what, const std::exception& e) {
  throw core::DomainError::storage(what + reason_of(e));
}

std::string quote_identifier(std::string_view identifier) {
  std::string out = "\"";
  for (const char c : identifier) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> column_names(Connection& conn, std::string_view table, const char* schema) {
  std::vector<std::string> names;
  storage::query(
      conn, kColumns, [&](const storage::Row& row) { names.push_back(row.text("name")); }, table, schema);
  return names;
}

// The backup's table as a plain table of the staging database: the source company's rows when
// the table has a company_id, every row otherwise; nothing when the backup lacks the table.
void stage_table(Connection& conn, std::string_view table, const std::string& source_id) {
  if (storage::query_int(conn, kBackupHasTable, table) == 0) return;
  const std::vector<std::string> columns = column_names(conn, table, "outside");
  const bool per_company = std::find(columns.begin(), columns.end(), "company_id") != columns.end();
  const std::string name = quote_identifier(table);
  storage::execute(conn, "CREATE TABLE bak." + name + " AS SELECT * FROM outside." + name + " WHERE 0");
  const std::string copy = "INSERT INTO bak." + name + " SELECT * FROM outside." + name;
  if (per_company) {
    storage::execute(conn, copy + " WHERE \"company_id\" = ?1", source_id);
  } else {
    storage::execute(conn, copy);
  }
}

// The copy's database transaction on the request's own connection. It waits for the pool's
// writer turn first, so it never meets the other writers of the process in SQLite's lock, and
// gives the turn back only after COMMIT or ROLLBACK.
class CopyTransaction {
 public:
  CopyTransaction(storage::Pool& pool, Connection& conn) : pool_(pool), conn_(conn) {
    pool_.writer_gate().enter_or_throw(pool_.options().write_timeout);
    try {
      conn_.exec("BEGIN IMMEDIATE");
    } catch (...) {
      pool_.writer_gate().leave();
      throw;
    }
  }
  ~CopyTransaction() {
    if (!open_) return;
    try {
      conn_.exec("ROLLBACK");
    } catch (const std::exception&) {
      // the connection is closed right after, which ends the transaction anyway
    }
    pool_.write_events().write_ended();
    pool_.writer_gate().leave();
  }
  CopyTransaction(const CopyTransaction&) = delete;
  CopyTransaction& operator=(const CopyTransaction&) = delete;

  void commit() {
    conn_.exec("COMMIT");
    open_ = false;
    pool_.writer_gate().leave();
    pool_.checkpoint_if_due();
  }

 private:
  storage::Pool& pool_;
  Connection& conn_;
  bool open_ = true;
};

// The rowid that the statement answers; nothing when it answers NULL.
std::optional<std::int64_t> last_rowid(Connection& conn, const std::string& sql, std::int64_t after, std::int64_t rows) {
  storage::Statement st = conn.prepare(sql);
  st.bind_all(after, rows);
  if (!st.step() || st.row().type_at(0) == storage::ColumnType::Null) return std::nullopt;
  return st.row().integer_at(0);
}

// The rows of the source company in one table, inserted under the scenario's id in batches of
// their staging rowids, each batch a database transaction of its own, after which step_done is
// called; the rows copied, 0 when the table has no company_id on either side or the backup lacks
// it. Columns only one side has are left out (live-only ones take their defaults).
std::int64_t copy_table(storage::Pool& pool, Connection& conn, std::string_view table, const std::string& scenario_id,
                        const std::string& source_id, const std::function<void()>& step_done) {
  const std::vector<std::string> live = column_names(conn, table, "main");
  const std::vector<std::string> in_backup = column_names(conn, table, "bak");
  const std::set<std::string> backup_set(in_backup.begin(), in_backup.end());
  std::vector<std::string> common;
  std::copy_if(live.begin(), live.end(), std::back_inserter(common),
               [&](const std::string& name) { return backup_set.contains(name); });
  if (std::find(common.begin(), common.end(), "company_id") == common.end()) return 0;
  std::string insert_list;
  std::string select_list;
  for (const std::string& name : common) {
    const std::string separator = insert_list.empty() ? "" : ", ";
    insert_list += separator + quote_identifier(name);
    select_list += separator + (name == "company_id" ? "?1" : quote_identifier(name));
  }
  const std::string staged = "bak." + quote_identifier(table);
  const std::string next_end =
      "SELECT MAX(rowid) FROM (SELECT rowid FROM " + staged + " WHERE rowid > ?1 ORDER BY rowid LIMIT ?2)";
  const std::string sql = "INSERT INTO main." + quote_identifier(table) + " (" + insert_list + ") SELECT " +
                          select_list + " FROM " + staged + " WHERE \"company_id\" = ?2 AND rowid > ?3 AND rowid <= ?4";
  std::int64_t copied = 0;
  std::int64_t after = 0;  // the staging tables number their rows from 1
  scenarios::CopyPace pace;
  // Where the next batch ends is read from the staging database alone, without the writer's turn.
  while (const std::optional<std::int64_t> up_to = last_rowid(conn, next_end, after, pace.rows())) {
    CopyTransaction tx(pool, conn);
    pace.started();
    storage::execute(conn, sql, scenario_id, source_id, after, *up_to);
    copied += conn.changes();
    tx.commit();
    pace.finished();
    step_done();
    after = *up_to;
  }
  return copied;
}

}  // namespace

ScenarioRestore restore_backup_as_scenario(const storage::SqliteStorage& storage, const fs::path& database_path,
                                           std::string_view filename, const std::optional<std::string>& password,
                                           const std::string& source_id, const std::optional<std::string>& creator) {
  // The parent may have to be made, and the scenario's id begins with this one.
  companies::check_company_id(source_id, "source_company_id");
  const BackupSource source = listed_backup_source(storage, database_path, filename);
  std::optional<TempFolder> folder;
  std::optional<TempFile> backup;
  try {
    folder.emplace(fs::temp_directory_path(), "brevanto_restore_scn_");
    backup.emplace(folder->path(), "backup");
  } catch (const std::exception& e) {
    fail("temp-file: ", e);
  }
  admit_backup(storage, source, password, *backup, "temp-file: ");
  const fs::path copy = backup->path();

  // A connection of its own, closed (and so detached) before the copy's folder goes: the
  // attachment and the hardening never reach a connection of the pool.
  storage::Pool& pool = storage.pool();
  std::optional<Connection> conn;
  try {
    conn.emplace(storage.path(), pool.options().busy_timeout, kStatementCache, &pool.write_events());
  } catch (const std::exception& e) {
    fail("acquire: ", e);
  }
  try {
    harden_for_outside_data(conn->handle());
    storage::execute(*conn, kAttachBackup, copy.string());
  } catch (const std::exception& e) {
    fail("attach backup: ", e);
  }

  std::optional<std::string> source_name;
  try {
    storage::query(
        *conn, kBackupCompanyName,
        [&](const storage::Row& row) { source_name = row.opt_text("name").value_or(""); }, source_id);
  } catch (const std::exception& e) {
    fail("backup companies: ", e);
  }
  if (!source_name) {
    throw core::DomainError::validation("error.backup.source_company_not_in_backup|company=" + source_id);
  }

  // Only these names are ever written into the staging statements; the backup's schema text never is.
  try {
    storage::execute(*conn, kAttachStaging);
    for (const std::string_view table : companies::SCENARIO_TABLES) stage_table(*conn, table, source_id);
    for (const std::string_view table : kMemberTables) stage_table(*conn, table, source_id);
    storage::execute(*conn, kDetachBackup);
    if (sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(conn->handle()));
    }
  } catch (const std::exception& e) {
    fail("stage backup: ", e);
  }

  bool parent_exists = false;
  try {
    storage::query(*conn, kLiveCompany, [&](const storage::Row&) { parent_exists = true; }, source_id);
  } catch (const std::exception&) {
    parent_exists = false;
  }
  if (!parent_exists) {
    try {
      storage::DbTransaction parent = storage.begin();
      companies::ensure_new_company(parent.conn(), source_id, *source_name, "source_company_id", creator);
      parent.commit();
    } catch (const std::exception& e) {
      fail("ensure parent: ", e);
    }
  }

  ScenarioRestore restored;
  restored.scenario_id = source_id + "__bak_" + companies::scenario_id_stamp(core::now());
  restored.parent_company_id = source_id;
  restored.label = "Backup " + std::string(filename);
  const std::string created_at = core::format_rfc3339_utc(core::now());

  companies::NewCompany scenario;
  scenario.id = restored.scenario_id;
  scenario.name = *source_name + " \u2014 " + restored.label;
  scenario.id_field = "source_company_id";
  scenario.is_scenario = true;
  scenario.parent_company_id = source_id;
  scenario.scenario_label = restored.label;
  scenario.scenario_note = "Ge\u00efmporteerd uit backup-bestand " + std::string(filename);
  scenario.scenario_created_at = created_at;
  scenario.scenario_created_by = std::string();

  // Each step commits on its own, so that the other writers wait for one step at most; the
  // test build can hold the process after any of them.
  int steps = 0;
  const auto step_done = [&] { core::test_stop("restore_as_scenario", ++steps); };

  // The company row with its groups and people, marked as being copied: nothing lists or opens
  // the scenario until its last step takes the mark away.
  {
    std::optional<CopyTransaction> tx;
    try {
      tx.emplace(pool, *conn);
    } catch (const std::exception& e) {
      fail("begin: ", e);
    }
    try {
      companies::insert_new_company(*conn, scenario, creator);
      scenarios::mark_copy_started(*conn, restored.scenario_id);
    } catch (const std::exception& e) {
      fail("scenario-company: ", e);
    }
    // The people of the backup's company who still have an account here keep their groups.
    try {
      access::take_over_members(*conn, access::MemberSource::AttachedBackup, source_id, restored.scenario_id);
    } catch (const std::exception& e) {
      fail("scenario-members: ", e);
    }
    try {
      tx->commit();
    } catch (const std::exception& e) {
      fail("commit: ", e);
    }
  }
  step_done();

  try {
    // The batches change most of the scenario's index pages again: the log is copied back seldom.
    const storage::CheckpointHold hold(pool);
    for (const std::string_view table : companies::SCENARIO_TABLES) {
      try {
        restored.rows_copied.emplace_back(
            std::string(table), copy_table(pool, *conn, table, restored.scenario_id, source_id, step_done));
      } catch (const std::exception& e) {
        fail("copy '" + std::string(table) + "': ", e);
      }
    }
    try {
      CopyTransaction tx(pool, *conn);
      scenarios::mark_copy_finished(*conn, restored.scenario_id);
      tx.commit();
    } catch (const std::exception& e) {
      fail("commit: ", e);
    }
  } catch (...) {
    // What was copied goes again; should that fail too, the mark keeps the scenario hidden and
    // the next start removes it.
    try {
      scenarios::remove_copy(storage, restored.scenario_id);
    } catch (const std::exception& e) {
      core::module_logger("brevanto")->error("scenario {}: removing the half-made restore failed: {}",
                                              restored.scenario_id, e.what());
    }
    throw;
  }
  step_done();

  audit::insert_audit_log(storage, source_id, "backup_restore_as_scenario", "company", restored.scenario_id,
                          "from=" + std::string(filename) + " src_company=" + source_id);
  storage::refresh_statistics(storage);  // the books may have grown many times over
  return restored;
}

}  // namespace brevanto::backup
