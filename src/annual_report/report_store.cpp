/*
 * Reads the report heading and the year-close lines with two fixed SELECTs. Each function fills a
 * local result through a row callback that captures it by reference, then returns it once
 * storage::query has finished. An empty result set therefore leaves the starting value as it was.
 */
#include "annual_report/report_store.h"

#include <string_view>

namespace brevanto::annual_report {
namespace {

constexpr std::string_view kCompanyHeader = "SELECT name, city FROM companies WHERE id = ?1";

// The year close's own lookup of its result entry, every such entry of the year.
constexpr std::string_view kClosingEntryLines =
    "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.journal_id = ?3 AND t.description LIKE ?4 "
    "AND t.is_posted = 1";

}  // namespace

CompanyHeader company_header(storage::Connection& conn, const std::string& company_id) {
  CompanyHeader header{company_id, ""};
  storage::query(
      conn, kCompanyHeader,
      [&](const storage::Row& row) {
        header.name = row.text("name");
        if (row.type("city") == storage::ColumnType::Text) header.city = row.text("city");
      },
      company_id);
  return header;
}

}  // namespace brevanto::annual_report

namespace brevanto::annual_report {

std::vector<std::tuple<std::string, std::string, std::string>> closing_entry_lines(storage::Connection& conn,
                                                                                   const std::string& company_id,
                                                                                   std::int32_t fiscal_year,
                                                                                   const std::string& memo_journal) {
  // The SELECT has no ORDER BY, so a caller that needs an order has to sort.
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  storage::query(
      conn, kClosingEntryLines,
      [&](const storage::Row& row) {
        // Columns are read by position, so this order must follow the SELECT: account, side,
        // amount. The amount is base_amount, or amount where that is NULL; a value still missing
        // becomes an empty string.
        rows.emplace_back(row.text_at(0).value_or(""), row.text_at(1).value_or(""), row.text_at(2).value_or(""));
      },
      company_id, fiscal_year, memo_journal, "Year-end closing " + std::to_string(fiscal_year) + "%");
  return rows;
}

}  // namespace brevanto::annual_report
