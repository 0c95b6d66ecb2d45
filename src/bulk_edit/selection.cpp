/*
 * Builds and runs the SQL that finds, counts and samples the booked lines of a bulk change. A
 * filter becomes a LineSelection, whose conditions and values are appended side by side and then
 * shared by the sample and the count statement. A VAT-code change gets its accounts from the pairs
 * of two looked-up codes instead of from the filter. Throughout, the n-th placeholder must meet
 * the n-th value, so text and values have to grow in the same order.
 */
#include "bulk_edit/selection.h"

#include "companies/fiscal_year.h"
#include "core/error.h"
#include "core/validation.h"
#include "json/shared_queries.h"
#include "storage/row_readers.h"

namespace brevanto::bulk_edit {
namespace {

// Both statements read the same joins.
constexpr std::string_view kSelectionJoins =
    " FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id"
    " WHERE t.company_id = ?";

// A line's period is judged by the company's one rule for closed periods and years.
const std::string& closed_line() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string condition =
      companies::period_closed_condition("t.company_id", "t.fiscal_year", "t.period_number");
  return condition;
}

// The period state comes back as the text 'Closed' or 'Open', which summarize_bulk_selection
// compares literally; change both together.
std::string sample_columns() {
  return "SELECT t.id AS tx_id, t.date, t.journal_id, t.description, tl.account_id, tl.amount, tl.debit_credit,"
         " t.fiscal_year, t.period_number, CASE WHEN " +
         closed_line() + " THEN 'Closed' ELSE 'Open' END AS period_status";
}

// A transaction with three selected lines adds 1 to tx_count and 3 to line_count, hence the
// DISTINCT. These columns stand before the WHERE, so a placeholder added here would take the
// company id, the first value.
std::string count_columns() {
  return "SELECT COUNT(DISTINCT t.id) AS tx_count, COUNT(*) AS line_count,"
         " SUM(CASE WHEN " + closed_line() + " THEN 1 ELSE 0 END) AS closed_count";
}

// Ends in an open LIMIT; the caller appends the number as digits, since prepare_bound binds values
// as text.
constexpr std::string_view kSampleOrder = " ORDER BY t.date DESC, t.id DESC, tl.line_nr LIMIT ";

constexpr std::string_view kVatCodeAccounts =
    "SELECT to_pay_account_id, to_claim_account_id FROM vat_codes WHERE company_id = ?1 AND id = ?2";

// The conditions and values of a selection after "WHERE t.company_id = ?".
void append_selection(std::string& sql, std::vector<std::string>& values, const LineSelection& selection) {
  // The filter's conditions go first and the account list last, in the statement as well as in the
  // values.
  append_bulk_filter_conditions(sql, values, selection.filter);
  // An absent list adds no condition, so lines on every account stay in.
  if (!selection.accounts) return;
  sql += " AND tl.account_id IN (";
  // One placeholder per account: two accounts give " AND tl.account_id IN (?, ?)" and two more
  // values.
  for (std::size_t i = 0; i < selection.accounts->size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    values.push_back((*selection.accounts)[i]);
  }
  sql += ")";
}

// NULL and any value not stored as an integer read as 0.
std::int64_t integer_or_zero(const storage::Row& row, std::string_view column) {
  return row.type(column) == storage::ColumnType::Integer ? row.integer(column) : 0;
}

}  // namespace

storage::Statement prepare_bound(storage::Connection& conn, const std::string& sql,
                                 const std::vector<std::string>& values) {
  storage::Statement st = conn.prepare(sql);
  int index = 0;
  // SQLite numbers its parameters from 1, so the index is raised before each bind.
  for (const std::string& value : values) st.bind(++index, value);
  return st;
}

void append_bulk_filter_conditions(std::string& sql, std::vector<std::string>& values, const BulkFilter& filter) {
  // Adds a condition only together with its value, which keeps placeholders and values paired
  // whichever members are absent.
  const auto add = [&](const OptText& value, std::string_view condition) {
    if (!value) return;
    sql += condition;
    values.push_back(*value);
  };
  add(filter.journal_id, " AND t.journal_id = ?");
  add(json::date_text(filter.date_from), " AND t.date >= ?");
  add(json::date_text(filter.date_to), " AND t.date <= ?");
  if (filter.fiscal_year) add(std::to_string(*filter.fiscal_year), " AND t.fiscal_year = ?");
  // The subquery uses its own alias, so a match on one line keeps all lines of that transaction. A
  // plain test on tl.relation_id would keep just the matching line.
  add(filter.relation_id,
      " AND EXISTS (SELECT 1 FROM transaction_lines tl2 WHERE tl2.company_id = t.company_id"
      " AND tl2.transaction_id = t.id AND tl2.relation_id = ?)");
}

BulkFilter request_filter(const BulkRequest& request) { return request.filter.value_or(BulkFilter{}); }

LineSelection lines_of(const BulkFilter& filter) {
  // Without an account_id the accounts stay absent, meaning every line; an empty list would mean
  // none.
  LineSelection selection{filter, std::nullopt};
  if (filter.account_id) selection.accounts = std::vector<std::string>{*filter.account_id};
  return selection;
}

BulkSelectionSummary summarize_bulk_selection(storage::Connection& conn, const std::string& company_id,
                                              const LineSelection& selection, std::int64_t sample_limit) {
  BulkSelectionSummary summary;
  // An empty list is answered with zeros and no sample, before any statement is prepared.
  if (selection.accounts && selection.accounts->empty()) return summary;
  std::string conditions;
  // The company id must come first: it fills the placeholder in kSelectionJoins, ahead of the
  // appended conditions.
  std::vector<std::string> values{company_id};
  append_selection(conditions, values, selection);

  // A limit of 0 skips the sample, as count_bulk_selection wants. A negative one skips it too,
  // where SQLite would read a negative LIMIT as no limit.
  if (sample_limit > 0) {
    storage::Statement sample = prepare_bound(conn,
                                              sample_columns() + std::string(kSelectionJoins) + conditions +
                                                  std::string(kSampleOrder) + std::to_string(sample_limit),
                                              values);
    while (sample.step()) {
      const storage::Row row = sample.row();
      summary.sample.push_back({
          .tx_id = integer_or_zero(row, "tx_id"),
          .date = storage::stored_date(row, "date"),
          .journal_id = row.opt_text("journal_id").value_or(""),
          .description = row.opt_text("description").value_or(""),
          .account_id = row.opt_text("account_id").value_or(""),
          .amount = storage::stored_decimal(row, "amount"),
          .debit_credit = row.opt_text("debit_credit").value_or(""),
          .fiscal_year = static_cast<std::int32_t>(integer_or_zero(row, "fiscal_year")),
          .period_number = static_cast<std::int32_t>(integer_or_zero(row, "period_number")),
          .period_closed = row.opt_text("period_status") == "Closed",
      });
    }
  }

  // Same joins, conditions and values as the sample but no LIMIT: with 120 matching lines and a
  // limit of 50, line_count is 120 and the sample holds 50.
  storage::Statement count =
      prepare_bound(conn, count_columns() + std::string(kSelectionJoins) + conditions, values);
  if (count.step()) {
    const storage::Row row = count.row();
    summary.tx_count = integer_or_zero(row, "tx_count");
    summary.line_count = integer_or_zero(row, "line_count");
    summary.closed_count = integer_or_zero(row, "closed_count");  // NULL for an empty selection
  }
  return summary;
}

BulkSelectionSummary count_bulk_selection(storage::Connection& conn, const std::string& company_id,
                                          const LineSelection& selection) {
  return summarize_bulk_selection(conn, company_id, selection, 0);
}

VatCodeAccounts lookup_vat_code_accounts(storage::Connection& conn, const std::string& company_id,
                                         const std::string& code_id) {
  storage::Statement st = conn.prepare(kVatCodeAccounts);
  st.bind_all(company_id, code_id);
  if (!st.step()) throw core::DomainError::validation("error.bulk_edit.vat_code_missing|code=" + code_id);
  const storage::Row row = st.row();
  return {row.opt_text("to_pay_account_id"), row.opt_text("to_claim_account_id")};
}

// If the from-code has accounts A (to pay) and B (to claim) and the to-code has only C (to pay),
// the result is the single move A to C; B's lines are not moved.
std::vector<AccountMove> vat_code_moves(storage::Connection& conn, const std::string& company_id,
                                        const ChangeVatCode& change) {
  const VatCodeAccounts from = lookup_vat_code_accounts(conn, company_id, change.from_vat_code_id);
  const VatCodeAccounts to = lookup_vat_code_accounts(conn, company_id, change.to_vat_code_id);
  std::vector<AccountMove> moves;
  const auto pair = [&](const OptText& a, const OptText& b) {
    if (a && b) moves.push_back({*a, *b});
  };
  pair(from.to_pay_account_id, to.to_pay_account_id);
  pair(from.to_claim_account_id, to.to_claim_account_id);
  return moves;
}

// Repeats are kept. A code using one account for both sides can list it twice, but SQL's IN still
// matches each line once, so the counts do not double.
std::vector<std::string> moved_accounts(const std::vector<AccountMove>& moves) {
  std::vector<std::string> accounts;
  for (const AccountMove& move : moves) accounts.push_back(move.from);
  return accounts;
}

}  // namespace brevanto::bulk_edit
