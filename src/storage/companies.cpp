#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// A catalogue name as an SQL identifier, for the statements that must name a table.
std::string quote_identifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

// Every table except "companies" that has a company_id column, in catalogue order.
// Any failing question ends the purge before anything is deleted.
std::vector<std::string> company_tables(Connection& conn) {
  std::vector<std::string> tables;
  query(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
        [&](const Row& row) { tables.push_back(row.text("name")); });
  std::vector<std::string> kept;
  for (const std::string& table : tables) {
    if (table == "companies") continue;
    if (query_int(conn, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'company_id'", table) > 0) {
      kept.push_back(table);
    }
  }
  return kept;
}

bool has_table(Connection& conn, const char* name) {
  return query_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", name) > 0;
}

}  // namespace

void ensure_company(const SqliteStorage& storage, const std::string& id, const std::string& name) {
  auto conn = storage.acquire();
  execute(*conn, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)", id, name);
}

void purge_company(const SqliteStorage& storage, const std::string& company_id) {
  // The questions run inside the transaction, before the first delete, so that the list
  // of tables cannot change between them and a failed question changes nothing.
  DbTransaction tx = storage.begin();
  Connection& conn = tx.conn();
  const std::vector<std::string> tables = company_tables(conn);
  // Tables are emptied in catalogue order, which may take a parent before child rows that
  // point at it without a cascade (a table rebuilt or added later comes last). The
  // references are checked at commit, when every row of the company is gone.
  conn.exec("PRAGMA defer_foreign_keys = ON");
  // Attachments have no company_id; they belong to the company through their message.
  if (has_table(conn, "mailbox_attachments") && has_table(conn, "mailbox_messages")) {
    execute(conn,
            "DELETE FROM mailbox_attachments WHERE message_id IN "
            "(SELECT id FROM mailbox_messages WHERE company_id = ?1)",
            company_id);
  }
  for (const std::string& table : tables) {
    conn.prepare("DELETE FROM " + quote_identifier(table) + " WHERE company_id = ?1").bind(1, company_id).run();
  }
  execute(conn, "DELETE FROM companies WHERE id = ?1", company_id);
  tx.commit();
}

}  // namespace brevanto::storage
