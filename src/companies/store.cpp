#include "companies/store.h"

#include <string>
#include <vector>

namespace brevanto::companies {
namespace {

using storage::Connection;
using storage::Row;

constexpr std::string_view kEnsureCompany = "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)";
constexpr std::string_view kSelectName = "SELECT name FROM companies WHERE id = ?1";
constexpr std::string_view kDeleteCompany = "DELETE FROM companies WHERE id = ?1";
constexpr std::string_view kDeferForeignKeys = "PRAGMA defer_foreign_keys = ON";

constexpr std::string_view kTableNames =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'";
constexpr std::string_view kHasCompanyColumn =
    "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'company_id'";
constexpr std::string_view kHasTable = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1";

// Attachments have no company_id; they belong to the company through their message.
constexpr std::string_view kDeleteAttachments =
    "DELETE FROM mailbox_attachments WHERE message_id IN (SELECT id FROM mailbox_messages WHERE company_id = ?1)";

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

// The table name comes from the catalogue, never from a request.
std::string delete_company_rows(const std::string& table) {
  return "DELETE FROM " + quote_identifier(table) + " WHERE company_id = ?1";
}

// Every table except "companies" that has a company_id column, in catalogue order.
// Any failing question ends the purge before anything is deleted.
std::vector<std::string> company_tables(Connection& conn) {
  std::vector<std::string> tables;
  storage::query(conn, kTableNames, [&](const Row& row) { tables.push_back(row.text("name")); });
  std::vector<std::string> kept;
  for (const std::string& table : tables) {
    if (table == "companies") continue;
    if (storage::query_int(conn, kHasCompanyColumn, table) > 0) kept.push_back(table);
  }
  return kept;
}

bool has_table(Connection& conn, const char* name) { return storage::query_int(conn, kHasTable, name) > 0; }

constexpr std::string_view kInsertCompany = "INSERT INTO companies (id, name) VALUES (?1, ?2)";

// A member that is given replaces the stored value (trimmed; NULL when nothing remains);
// an absent one keeps it. The countries are replaced only by a non-blank text. An empty
// name keeps the stored name.
constexpr std::string_view kUpdateCompany =
    "UPDATE companies SET name = CASE WHEN ?2 = '' THEN name ELSE ?2 END, "
    "tax_ident = CASE WHEN ?3 THEN ?4 ELSE tax_ident END, street = CASE WHEN ?5 THEN ?6 ELSE street END, "
    "city = CASE WHEN ?7 THEN ?8 ELSE city END, postal_code = CASE WHEN ?9 THEN ?10 ELSE postal_code END, "
    "tax_registration_country = COALESCE(?11, tax_registration_country), country = COALESCE(?12, country) "
    "WHERE id = ?1";

constexpr std::string_view kWriteKvk =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, 'company_kvk', ?2, NULL) "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value, description = NULL";

}  // namespace

void ensure_company(const storage::SqliteStorage& storage, const std::string& id, const std::string& name) {
  auto conn = storage.acquire();
  storage::execute(*conn, kEnsureCompany, id, name);
}

void purge_company(const storage::SqliteStorage& storage, const std::string& company_id) {
  // The questions run inside the transaction, before the first delete, so that the list
  // of tables cannot change between them and a failed question changes nothing.
  storage::DbTransaction tx = storage.begin();
  Connection& conn = tx.conn();
  const std::vector<std::string> tables = company_tables(conn);
  // Tables are emptied in catalogue order, which may take a parent before child rows that
  // point at it without a cascade (a table rebuilt or added later comes last). The
  // references are checked at commit, when every row of the company is gone.
  conn.exec(kDeferForeignKeys);
  if (has_table(conn, "mailbox_attachments") && has_table(conn, "mailbox_messages")) {
    storage::execute(conn, kDeleteAttachments, company_id);
  }
  for (const std::string& table : tables) {
    conn.prepare(delete_company_rows(table)).bind(1, company_id).run();
  }
  storage::execute(conn, kDeleteCompany, company_id);
  tx.commit();
}

std::optional<std::string> company_name(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::optional<std::string> name;
  storage::query(
      *storage.acquire(), kSelectName, [&](const Row& row) { name = row.text("name"); }, company_id);
  return name;
}

void insert_company(storage::Connection& conn, const std::string& id, const std::string& name) {
  storage::execute(conn, kInsertCompany, id, name);
}

bool update_company_columns(storage::Connection& conn, const std::string& id, const CompanyColumns& c) {
  const auto given = [](const std::optional<std::optional<std::string>>& column) { return column.has_value(); };
  const auto value = [](const std::optional<std::optional<std::string>>& column) { return column.value_or(std::nullopt); };
  storage::execute(conn, kUpdateCompany, id, c.name, given(c.tax_ident), value(c.tax_ident), given(c.street),
                   value(c.street), given(c.city), value(c.city), given(c.postal_code), value(c.postal_code),
                   c.tax_registration_country, c.country);
  return conn.changes() != 0;
}

void write_company_kvk(storage::Connection& conn, const std::string& id, const std::string& kvk) {
  storage::execute(conn, kWriteKvk, id, kvk);
}

}  // namespace brevanto::companies
