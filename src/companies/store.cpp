#include "companies/store.h"

#include <string>
#include <vector>

#include "json/record.h"

namespace brevanto::companies {
namespace {

using storage::Connection;
using storage::Row;

constexpr std::string_view kEnsureCompany = "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)";
// The same row and text that the migrations give every company there was before.
constexpr std::string_view kAddMailboxFilterMode =
    "INSERT OR IGNORE INTO settings (company_id, key, value, description) VALUES (?1, 'mailbox_filter_mode', "
    "'permissive', 'Hoe mailbox-filters mailen accepteren: permissive (default \u2014 alles met bijlage) of "
    "whitelist (alleen mails die een filter matchen).')";
constexpr std::string_view kSelectName = "SELECT name FROM companies WHERE id = ?1";
constexpr std::string_view kDeleteCompany = "DELETE FROM companies WHERE id = ?1";
// A purged company leaves no row behind, so its id needs no looking after (storage:
// check_company_integrity).
constexpr std::string_view kForgetRemovedCompany = "DELETE FROM removed_companies WHERE id = ?1";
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

constexpr std::string_view kCompanyExists = "SELECT COUNT(*) FROM companies WHERE id = ?1";

// Only the exact id "system" is the reserved company. The order ends on the key, so equal
// names list the same way every time. A scenario still being copied is not there yet.
constexpr std::string_view kListCompanies =
    "SELECT id, name, created_at, parent_company_id, is_scenario, scenario_label, workflow_status, "
    "workflow_status_at, workflow_note FROM companies "
    "WHERE id <> 'system' AND id NOT IN (SELECT company_id FROM scenario_copies) ORDER BY is_scenario, name, id";

constexpr std::string_view kSelectCompany =
    "SELECT id, name, tax_ident, tax_registration_country, street, city, postal_code, country, created_at "
    "FROM companies WHERE id = ?1 AND id <> 'system' AND id NOT IN (SELECT company_id FROM scenario_copies)";

// The company's own setting: no fall-back to company "default".
constexpr std::string_view kSelectKvk = "SELECT value FROM settings WHERE company_id = ?1 AND key = 'company_kvk'";

constexpr std::string_view kDashboardCompanies =
    "SELECT id, name, workflow_status, workflow_status_at, workflow_note FROM companies "
    "WHERE COALESCE(is_scenario, 0) = 0 AND id <> 'system' ORDER BY name, id";

// The counts the database keeps per company, review status and private flag: a few rows per
// company, however many bookings it has.
constexpr std::string_view kReviewCounts =
    "SELECT company_id, review_status, SUM(bookings) FROM booking_review_counts "
    "WHERE company_id IN (SELECT value FROM json_each(?1)) GROUP BY company_id, review_status";

constexpr std::string_view kMonthMinutes =
    "SELECT company_id, SUM(minutes) FROM time_entries WHERE company_id IN (SELECT value FROM json_each(?1)) "
    "AND substr(entry_date, 1, 7) = ?2 GROUP BY company_id";

// The tables a purge reports, in the order of its reply.
constexpr std::string_view kCountRelations = "SELECT COUNT(*) FROM relations WHERE company_id = ?1";
constexpr std::string_view kCountAccounts = "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1";
constexpr std::string_view kCountTransactions = "SELECT COUNT(*) FROM transactions WHERE company_id = ?1";
constexpr std::string_view kCountLines = "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1";
constexpr std::string_view kCountJournals = "SELECT COUNT(*) FROM journals WHERE company_id = ?1";
constexpr std::string_view kCountVatCodes = "SELECT COUNT(*) FROM vat_codes WHERE company_id = ?1";
constexpr std::string_view kCountDocuments = "SELECT COUNT(*) FROM documents WHERE company_id = ?1";

constexpr std::string_view kWriteWorkflow =
    "UPDATE companies SET workflow_status = ?2, workflow_status_at = ?3, workflow_status_by = ?4, workflow_note = ?5 "
    "WHERE id = ?1";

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

void add_company_settings(Connection& conn, const std::string& id) {
  storage::execute(conn, kAddMailboxFilterMode, id);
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
  storage::execute(conn, kForgetRemovedCompany, company_id);
  tx.commit();
}

std::optional<std::string> company_name(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::optional<std::string> name;
  storage::query(
      *storage.acquire(), kSelectName, [&](const Row& row) { name = row.text("name"); }, company_id);
  return name;
}

std::vector<CompanySummary> list_company_rows(const storage::SqliteStorage& storage) {
  std::vector<CompanySummary> rows;
  storage::query(*storage.acquire(), kListCompanies, [&](const Row& row) {
    rows.push_back(CompanySummary{
        row.text("id"),
        row.text("name"),
        row.text("created_at"),
        row.opt_text("parent_company_id"),
        row.opt_integer("is_scenario").value_or(0) != 0,
        row.opt_text("scenario_label"),
        row.opt_text("workflow_status").value_or("active"),
        row.opt_text("workflow_status_at"),
        row.opt_text("workflow_note"),
    });
  });
  return rows;
}

std::optional<CompanyDetail> find_company(const storage::SqliteStorage& storage, const std::string& id) {
  auto conn = storage.acquire();
  std::optional<CompanyDetail> company;
  storage::query(
      *conn, kSelectCompany,
      [&](const Row& row) {
        company = CompanyDetail{
            row.text("id"),
            row.text("name"),
            row.opt_text("tax_ident"),
            row.opt_text("tax_registration_country").value_or("NL"),
            row.opt_text("street"),
            row.opt_text("city"),
            row.opt_text("postal_code"),
            row.opt_text("country").value_or("NL"),
            row.opt_text("created_at").value_or(""),
            std::nullopt,
        };
      },
      id);
  if (!company) {
    conn->confirm_company_miss();
    return company;
  }
  try {
    storage::query(*conn, kSelectKvk, [&](const Row& row) { company->kvk_number = row.text_at(0); }, id);
  } catch (const std::exception&) {
    company->kvk_number.reset();  // the detail reads without it
  }
  if (company->kvk_number && company->kvk_number->empty()) company->kvk_number.reset();
  return company;
}

std::vector<DashboardItem> dashboard_rows(const storage::SqliteStorage& storage) {
  std::vector<DashboardItem> rows;
  storage::query(*storage.acquire(), kDashboardCompanies, [&](const Row& row) {
    DashboardItem item;
    item.id = row.text("id");
    item.name = row.text("name");
    item.workflow_status = row.opt_text("workflow_status").value_or("active");
    item.workflow_status_at = row.opt_text("workflow_status_at");
    item.workflow_note = row.opt_text("workflow_note");
    rows.push_back(std::move(item));
  });
  return rows;
}

std::map<std::string, ReviewCounts> review_counts(const storage::SqliteStorage& storage,
                                                  const std::vector<std::string>& company_ids) {
  std::map<std::string, ReviewCounts> counts;
  storage::query(
      *storage.acquire(), kReviewCounts,
      [&](const Row& row) {
        ReviewCounts& company = counts[row.text_at(0).value_or("")];
        const std::string_view status = row.view_at(1);
        const std::int64_t n = row.integer_at(2);
        if (status == "open") company.open += n;
        if (status == "question") company.question += n;
        if (status == "approved") company.approved += n;
        company.total += n;
      },
      json::to_json(company_ids));
  return counts;
}

std::map<std::string, std::int64_t> minutes_in_month(const storage::SqliteStorage& storage,
                                                     const std::vector<std::string>& company_ids,
                                                     const std::string& month_key) {
  std::map<std::string, std::int64_t> minutes;
  storage::query(
      *storage.acquire(), kMonthMinutes,
      [&](const Row& row) { minutes[row.text_at(0).value_or("")] = row.integer_at(1); }, json::to_json(company_ids),
      month_key);
  return minutes;
}

PurgeCounts count_company_rows(const storage::SqliteStorage& storage, const std::string& id) {
  auto conn = storage.acquire();
  const auto count = [&](std::string_view sql) { return storage::query_int(*conn, sql, id); };
  return PurgeCounts{count(kCountRelations), count(kCountAccounts), count(kCountTransactions), count(kCountLines),
                     count(kCountJournals),  count(kCountVatCodes), count(kCountDocuments)};
}

bool company_exists(storage::Connection& conn, const std::string& id) {
  const bool found = storage::query_int(conn, kCompanyExists, id) > 0;
  if (!found) conn.confirm_company_miss();
  return found;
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

bool write_workflow(storage::Connection& conn, const std::string& id, const std::string& status,
                    const std::string& at, const OptText& by, const OptText& note) {
  storage::execute(conn, kWriteWorkflow, id, status, at, by, note);
  return conn.changes() != 0;
}

}  // namespace brevanto::companies
