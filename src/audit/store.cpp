/*
 * Holds the SQL of the audit trail and maps its rows to AuditRow. Values reach the database as
 * bound parameters, and the SQL text is put together from constant fragments and parameter
 * numbers. Counting and paging build their WHERE clause from the same conditions, so the total and
 * the rows follow one filter. The export has a fixed statement and passes rows to a callback
 * instead of collecting them.
 */
#include "audit/store.h"

#include "core/digest.h"
#include "storage/paging.h"

namespace brevanto::audit {
namespace {

constexpr std::string_view kSessionUser = "SELECT user_id FROM sessions WHERE id = ?1";

// Neither insert names the id or the timestamp, so the table's own defaults fill them.
constexpr std::string_view kInsertRequestRow =
    "INSERT INTO audit_log (company_id, user_id, action, entity_type, entity_id, details) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Leaves out user_id as well, which therefore takes the column's default.
constexpr std::string_view kInsertHandlerRow =
    "INSERT INTO audit_log (company_id, action, entity_type, entity_id, details) VALUES (?1, ?2, ?3, ?4, ?5)";

// Rows sharing a timestamp (whole seconds) come newest insert first.
constexpr std::string_view kPageSelect =
    "SELECT a.id, a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
    "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN users u ON u.id = a.user_id";

// The filters present, from constant fragments.
storage::Conditions conditions(const EntryFilter& f) {
  // The company condition is added first and unconditionally, so no reading can cross companies.
  storage::Conditions where;
  where.add("a.company_id = ?", f.company_id);
  if (f.entity_type) where.add("a.entity_type = ?", *f.entity_type);
  if (f.entity_id) where.add("a.entity_id = ?", *f.entity_id);
  return where;
}

// The LEFT JOIN keeps rows whose user_id matches no user, such as "api-or-anon"; their names come
// back NULL.
constexpr std::string_view kExport =
    "SELECT a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
    "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN users u ON u.id = a.user_id "
    "WHERE a.company_id = ?1 ORDER BY a.timestamp DESC, a.id DESC";

}  // namespace

std::optional<std::string> session_user(storage::Connection& conn, const std::string& session_id) {
  std::optional<std::string> user;
  // The token is hashed before the lookup because the table holds digests. With no matching row
  // the callback never runs and the result stays empty; a NULL user_id gives the same.
  storage::query(
      conn, kSessionUser, [&](const storage::Row& row) { user = row.opt_text("user_id"); },
      core::sha256_hex(session_id));
  return user;
}

void insert_request_row(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                        const std::string& action, const std::string& entity_type, const std::string& entity_id,
                        const std::string& details) {
  storage::execute(conn, kInsertRequestRow, company_id, user_id, action, entity_type, entity_id, details);
}

void insert_handler_row(storage::Connection& conn, const std::string& company_id, const std::string& action,
                        const std::string& entity_type, const std::string& entity_id, const OptText& details) {
  storage::execute(conn, kInsertHandlerRow, company_id, action, entity_type, entity_id, details);
}

std::int64_t count_entries(storage::Connection& conn, const EntryFilter& f) {
  const storage::Conditions where = conditions(f);
  // The users table is not joined here: the conditions touch only audit_log columns.
  storage::Statement st = conn.prepare("SELECT COUNT(*) FROM audit_log a" + where.where());
  where.bind(st);
  return st.step() ? st.row().integer_at(0) : 0;
}

std::vector<AuditRow> page_of_entries(storage::Connection& conn, const EntryFilter& f, std::uint64_t limit,
                                      std::uint64_t offset) {
  const storage::Conditions where = conditions(f);
  // The limit and offset take the numbers after the filter's: with company and entity type as ?1
  // and ?2 they become ?3 and ?4.
  const int first = where.next_parameter();
  storage::Statement st = conn.prepare(std::string(kPageSelect) + where.where() +
                                       " ORDER BY a.timestamp DESC, a.id DESC LIMIT ?" + std::to_string(first) +
                                       " OFFSET ?" + std::to_string(first + 1));
  where.bind(st);
  st.bind(first, limit).bind(first + 1, offset);
  std::vector<AuditRow> rows;
  while (st.step()) {
    const storage::Row row = st.row();
    // Filled by position, so the order must follow the fields of AuditRow, not the columns of the
    // SELECT.
    rows.push_back({row.integer("id"), row.text("timestamp"), row.opt_text("user_id"), row.opt_text("u_username"),
                    row.opt_text("u_display_name"), row.text("action"), row.text("entity_type"),
                    row.text("entity_id"), row.opt_text("details")});
  }
  return rows;
}

void for_each_entry(const storage::SqliteStorage& storage, const std::string& company_id,
                    const std::function<void(const AuditRow&)>& on_row) {
  // The connection stays in use until the last row is handled, so a slow callback holds it that
  // long.
  auto conn = storage.acquire();
  storage::query(
      *conn, kExport,
      [&](const storage::Row& row) {
        // The statement does not select the id, hence the 0. A NULL in a column that AuditRow
        // keeps as a plain string becomes an empty one, so one incomplete row does not stop the
        // export.
        on_row({0, row.opt_text("timestamp").value_or(""), row.opt_text("user_id"), row.opt_text("u_username"),
                row.opt_text("u_display_name"), row.opt_text("action").value_or(""),
                row.opt_text("entity_type").value_or(""), row.opt_text("entity_id").value_or(""),
                row.opt_text("details")});
      },
      company_id);
}

}  // namespace brevanto::audit
