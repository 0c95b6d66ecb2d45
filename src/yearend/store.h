#pragma once
// The year-end queries. Functions over a Connection run on the caller's connection (inside
// its transaction when it holds one); the others take a connection of the storage.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::yearend {

// The id of an entry of the journal and fiscal year whose description matches the LIKE
// pattern (ASCII letters without regard to case); the first the database returns.
std::optional<std::int64_t> find_entry_like(storage::Connection& conn, const std::string& company_id,
                                            std::int64_t fiscal_year, const std::string& journal_id,
                                            const std::string& pattern);

// The year's posted lines (period 0, reversals and all journals included) summed in the base
// currency where a line has one: the result of the profit-and-loss accounts (credit minus
// debit) and the net of every balance account with lines (debit minus credit). Lines on
// accounts outside the chart take part in neither.
struct YearBalances {
  core::Decimal net_result;
  std::map<std::string, core::Decimal> balance_net;  // ascending byte order
};
YearBalances year_balances(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year);
// (debit_credit, amount) of the year's posted lines on one account.
std::vector<std::pair<std::string, std::string>> account_lines(storage::Connection& conn,
                                                               const std::string& company_id,
                                                               std::int64_t fiscal_year,
                                                               const std::string& account_id);

// (debit_credit, amount) of the posted lines of one entry on one account.
std::vector<std::pair<std::string, std::string>> entry_account_lines(storage::Connection& conn,
                                                                     const std::string& company_id,
                                                                     std::int64_t transaction_id,
                                                                     const std::string& account_id);

// Whether the company has the account as a balance-sheet account.
bool is_balance_account(storage::Connection& conn, const std::string& company_id, const std::string& account_id);

// Creates the journal as the opening journal when it is missing; an existing one is kept.
void ensure_opening_journal(storage::Connection& conn, const std::string& company_id, const std::string& journal_id);

// The fiscal years of the company's transactions, posted or not, ascending.
std::vector<std::int32_t> transaction_years(storage::Connection& conn, const std::string& company_id);

// A step's stored confirmation.
struct StepRow {
  std::optional<std::string> completed_at;
  std::optional<std::string> completed_by;
  std::optional<std::string> completed_by_name;  // display name, else username, else the user id
  bool marked_na = false;
  std::optional<std::string> notes;
};

// The stored confirmations of the year by step key.
std::map<std::string, StepRow> checklist_rows(storage::Connection& conn, const std::string& company_id,
                                              std::int32_t fiscal_year);
std::optional<StepRow> checklist_row(storage::Connection& conn, const std::string& company_id,
                                     std::int32_t fiscal_year, const std::string& step_key);
void save_checklist_row(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                        const std::string& step_key, const StepRow& row);
// display_name, else username, else the id itself (also when the lookup fails).
std::string user_name(storage::Connection& conn, const std::string& user_id);

// A booking of the year whose debits and credits (in the base currency) differ.
struct UnbalancedBooking {
  std::int64_t transaction_id = 0;
  std::string journal_id;
  std::string date;
  core::Decimal difference;  // debit minus credit
};
// The year's posted bookings that do not balance, by id, the first `limit` of them. One pass
// over the company's lines in the order of their key.
std::vector<UnbalancedBooking> unbalanced_bookings(storage::Connection& conn, const std::string& company_id,
                                                   std::int32_t fiscal_year, std::size_t limit);

// The figures of the checklist's live checks; a count whose query fails counts 0.
struct LiveCounts {
  std::int64_t bank_pending = 0, mail_pending = 0, assets_missing = 0, assets_total = 0, quarters_filed = 0,
               months_filed = 0, periods_closed = 0, periods_total = 0;
  // Bookings of the year that a hard approval rule holds out of the books (is_posted 0): after
  // the close none of them can be approved into the year any more.
  std::int64_t held_bookings = 0;
};
LiveCounts live_counts(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements yearend_store_statements();

}  // namespace brevanto::yearend
