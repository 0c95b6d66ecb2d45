/*
 * Reads a company's ledger accounts and section mappings into plain structs and adds single
 * mappings. The caller passes the connection and owns any transaction, so the reads and the insert
 * can share one, as the automatic assignment needs.
 */
#include "annual_report/mapping_store.h"

namespace brevanto::annual_report {
namespace {

using storage::Connection;
using storage::Row;

constexpr std::string_view kAccounts =
    "SELECT id, description, account_type, category, rgs_code, lead_code, lead_description, lead_reference "
    "FROM ledger_accounts WHERE company_id = ?1 ORDER BY id";

// Row order matters: suggest_reclassification keeps the last pair it reads for an account as its
// current section.
constexpr std::string_view kMappingPairs =
    "SELECT section_id, account_id FROM annual_report_section_accounts WHERE company_id = ?1 ORDER BY rowid";

constexpr std::string_view kInsertMappingIfAbsent =
    "INSERT OR IGNORE INTO annual_report_section_accounts (company_id, section_id, account_id, sort_order, guessed) "
    "VALUES (?1, ?2, ?3, 0, ?4)";

}  // namespace

std::vector<AccountForMapping> list_accounts_for_mapping(Connection& conn, const std::string& company_id) {
  std::vector<AccountForMapping> rows;
  storage::query(
      conn, kAccounts,
      [&](const Row& row) {
        // The values are matched by position, so they must follow the member order of
        // AccountForMapping; two swapped optional columns would still compile.
        rows.push_back(AccountForMapping{row.text("id"), row.opt_text("description").value_or(""),
                                         row.text("account_type"), row.opt_text("category"), row.opt_text("rgs_code"),
                                         row.opt_text("lead_code"), row.opt_text("lead_description"),
                                         row.opt_text("lead_reference")});
      },
      company_id);
  return rows;
}

std::vector<MappingPair> list_mapping_pairs(Connection& conn, const std::string& company_id) {
  std::vector<MappingPair> rows;
  storage::query(
      conn, kMappingPairs,
      [&](const Row& row) { rows.push_back(MappingPair{row.integer("section_id"), row.text("account_id")}); },
      company_id);
  return rows;
}

bool insert_mapping_if_absent(Connection& conn, const std::string& company_id, std::int64_t section_id,
                              const std::string& account_id, bool guessed) {
  storage::execute(conn, kInsertMappingIfAbsent, company_id, section_id, account_id, std::int64_t{guessed ? 1 : 0});
  // Read straight after the insert, because the count belongs to the latest statement; an ignored
  // insert changes no row and gives false.
  return conn.changes() > 0;
}

}  // namespace brevanto::annual_report
