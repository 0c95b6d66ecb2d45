#pragma once
// The SQL of the partners: stakeholders, profit shares and the booked lines of their
// accounts. Every statement is limited to one company.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/partner_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// In sort_order, then name (byte order) order.
std::vector<Stakeholder> list_stakeholder_rows(storage::Connection& conn, const std::string& company_id);
std::optional<Stakeholder> find_stakeholder(storage::Connection& conn, const std::string& company_id,
                                            const std::string& id);
// The id of the first stakeholder of the company with exactly this name.
std::optional<std::string> find_stakeholder_by_name(storage::Connection& conn, const std::string& company_id,
                                                    const std::string& name);
void insert_stakeholder(storage::Connection& conn, const Stakeholder& row);
// Every column but id and company_id; no check that a row changed.
void update_stakeholder_row(storage::Connection& conn, const Stakeholder& row);
// false when the company has no stakeholder with that id. Its profit shares go with it.
bool delete_stakeholder_row(storage::Connection& conn, const std::string& company_id, const std::string& id);

// Deletes the company's profit shares and stakeholders.
void clear_partners(storage::Connection& conn, const std::string& company_id);

// With the year: by stakeholder id; without: newest year first, then by stakeholder id.
// company_id of each row is the company asked for.
std::vector<ProfitShareRow> list_profit_share_rows(storage::Connection& conn, const std::string& company_id,
                                                   std::optional<std::int32_t> fiscal_year);
// Inserts or replaces the row of (company, stakeholder, year); the id of that row.
std::int64_t upsert_profit_share(storage::Connection& conn, const std::string& company_id, const ProfitShareRow& row);
bool delete_profit_share_row(storage::Connection& conn, const std::string& company_id, std::int64_t id);

// One booked line as the capital figures read it: side, amount text (the base amount where
// the line has one), period and the journal's type (none without a journal row).
struct BookedLine {
  std::string debit_credit;
  std::string amount;
  std::int64_t period_number = 0;
  OptText journal_type;
};

// The posted lines of the fiscal year on the accounts (a JSON array of ids may name one twice;
// each line comes once).
std::vector<BookedLine> lines_on_accounts(storage::Connection& conn, const std::string& company_id,
                                          const std::vector<std::string>& account_ids, std::int32_t fiscal_year);
// The posted lines of the fiscal year on the result accounts, openings left out.
std::vector<BookedLine> result_lines(storage::Connection& conn, const std::string& company_id,
                                     std::int32_t fiscal_year);

// The posted lines of the fiscal year on the result accounts in bookings of an opening journal
// outside period 0: what result_lines leaves out beyond period 0.
std::vector<BookedLine> opening_result_lines(storage::Connection& conn, const std::string& company_id,
                                             std::int32_t fiscal_year);
// The ids of the company's profit-and-loss accounts.
std::vector<std::string> profit_loss_accounts(storage::Connection& conn, const std::string& company_id);

// Creates the journal with this description and type when the company has none of that id;
// an existing journal stays as it is.
void ensure_journal(storage::Connection& conn, const std::string& company_id, const std::string& journal_id,
                    const std::string& description, const std::string& journal_type);

}  // namespace brevanto::annual_report
