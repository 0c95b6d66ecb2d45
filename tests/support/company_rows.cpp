/*
 * Fills a database with one company's rows and counts what a company has left, so a test can
 * compare the counts before and after a purge. The filling is one SQL script with placeholders,
 * run after the company's user is made. The counting takes its tables from the schema rather than
 * from that script, so it also covers tables the script leaves alone.
 */
#include "support/company_rows.h"

#include <regex>
#include <vector>

#include "storage/sqlite.h"

namespace brevanto::testing {

void fill_company_rows(const storage::SqliteStorage& storage, const std::string& c, int uid) {
  // "$" stands for the company id and "#" for the mail's uid. Parents come before the rows that
  // name them: journal and account before the transaction, dimension before its value, group
  // before its member. The attachment looks up its message's id by company, as the script does not
  // know that id.
  std::string sql =
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('$', 'M', 'Memoriaal', 'Memorial');"
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('$', '1000', 'Kas', 'Balance');"
      "INSERT INTO relations (company_id, id, name) VALUES ('$', 'R1', 'Klant');"
      "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('$', 'R1', 'NL01');"
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date)"
      " VALUES ('$', 1, 'M', 'x', 1, 2024, '2024-01-01');"
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description,"
      " amount, debit_credit) VALUES ('$', 1, 1, '1000', '2024-01-01', 'x', '10.00', 'Debit');"
      "INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d1', '$', 'KP', 'Kostenplaats');"
      "INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v1', '$', 'd1', 'A', 'A');"
      "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id)"
      " VALUES ('$', 1, 1, 'd1', 'v1');"
      "INSERT INTO settings (company_id, key, value) VALUES ('$', 'k', 'v');"
      "INSERT INTO sequences (company_id, name, value) VALUES ('$', 'transaction_id', 1);"
      "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g1', '$', 'Admin', 1);"
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('$', 'u-$', 'g1');"
      "INSERT INTO user_companies (user_id, company_id) VALUES ('u-$', '$');"
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('$', 'create', 'journal', 'M');"
      "INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('$', #, '2024-01-01');"
      "INSERT INTO mailbox_attachments (message_id, filename, bytes)"
      " SELECT id, 'bon.pdf', x'25504446' FROM mailbox_messages WHERE company_id = '$';";
  // The id goes in as plain SQL text and as a regex replacement, so it must hold no quote, "$" or
  // "#".
  sql = std::regex_replace(sql, std::regex("\\$"), c);
  sql = std::regex_replace(sql, std::regex("#"), std::to_string(uid));
  auto conn = storage.acquire();
  // The user goes in first, because the script's user_groups and user_companies rows name it.
  storage::execute(
      *conn, "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?2, 'h', 'U', 'Admin')",
      "u-" + c, "user-" + c);
  conn->exec(sql);
}

std::map<std::string, std::int64_t> company_rows_everywhere(const storage::SqliteStorage& storage,
                                                            const std::string& company) {
  const auto connection = storage.acquire();
  std::vector<std::string> tables;
  // Asks the schema for tables with a company_id column, so a table added later is counted without
  // a change here.
  storage::query(*connection,
                 "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND EXISTS "
                 "(SELECT 1 FROM pragma_table_info(m.name) p WHERE p.name = 'company_id')",
                 [&](const storage::Row& row) { tables.push_back(row.text_at(0).value_or("")); });
  std::map<std::string, std::int64_t> rows;
  for (const std::string& table : tables) {
    // A table name cannot be a bound parameter, so it is quoted into the text. A table without
    // rows for the company still gets an entry, with 0.
    rows[table] = storage::query_int(*connection, "SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = ?", company);
  }
  return rows;
}

}  // namespace brevanto::testing
