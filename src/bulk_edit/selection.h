#pragma once
// Which booked lines a bulk change works on, and the statements that count and sample them.
// Every value of a request is bound as text, never written into the statement; SQLite compares
// the text of a fiscal year with the integer column as a number. Every function runs on the
// given connection (inside the caller's transaction, if any) and throws DomainError::storage
// with the database's message when a statement fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bulk_edit/model.h"
#include "storage/sqlite.h"

namespace brevanto::bulk_edit {

// A statement whose "?" take the values in order, each bound as text.
storage::Statement prepare_bound(storage::Connection& conn, const std::string& sql,
                                 const std::vector<std::string>& values);

// Appends " AND ..." for each given member of the filter but account_id (journal, dates, year,
// relation, in that order) to a statement over "transactions t", and their values to `values`
// in the same order.
void append_bulk_filter_conditions(std::string& sql, std::vector<std::string>& values, const BulkFilter& filter);

// The lines a change works on: of the transactions the filter selects (its account_id aside),
// the lines on one of `accounts`, or every line when `accounts` is absent. An empty list
// selects nothing.
struct LineSelection {
  BulkFilter filter;
  std::optional<std::vector<std::string>> accounts;
};
// The filter's own selection: its account_id, when given, is the one account.
LineSelection lines_of(const BulkFilter& filter);

// The request's filter (absent: no condition).
BulkFilter request_filter(const BulkRequest& request);

// The counts of the selection and its first `sample_limit` lines, newest transaction first
// (date, then id, descending; lines by number). A line's period is closed as the booking rules
// judge it (companies/fiscal_year.h).
BulkSelectionSummary summarize_bulk_selection(storage::Connection& conn, const std::string& company_id,
                                              const LineSelection& selection, std::int64_t sample_limit);
// The counts alone.
BulkSelectionSummary count_bulk_selection(storage::Connection& conn, const std::string& company_id,
                                          const LineSelection& selection);

// The two VAT accounts of a code (NULL is absent). Validation
// "error.bulk_edit.vat_code_missing|code=<id>" when the company has no such code.
struct VatCodeAccounts {
  OptText to_pay_account_id;
  OptText to_claim_account_id;
};
VatCodeAccounts lookup_vat_code_accounts(storage::Connection& conn, const std::string& company_id,
                                         const std::string& code_id);

// One account whose selected lines go to another.
struct AccountMove {
  std::string from;
  std::string to;
};
// What a VAT-code change moves: the from-code's to-pay account to the to-code's, then the same
// for the to-claim accounts; a pair that lacks either account is left out. Both codes are
// looked up (the from-code first) before anything is decided.
std::vector<AccountMove> vat_code_moves(storage::Connection& conn, const std::string& company_id,
                                        const ChangeVatCode& change);
// The from-accounts of the moves, as the lines they select.
std::vector<std::string> moved_accounts(const std::vector<AccountMove>& moves);

}  // namespace brevanto::bulk_edit
