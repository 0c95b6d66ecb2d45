#pragma once
// The journal's rows: bookings (transactions and their lines) with the company's booking
// number sequence, and fiscal periods (the day books are in ledger/journals.h). Every function is scoped to one
// company and throws core::DomainError; a "get" of a missing row returns std::nullopt.
//
// Functions that write several rows take an optional DbTransaction* so that a caller can run
// them inside a database transaction it already holds (claim an item, then post it, as one
// unit). With nullptr they run in a transaction of their own. Functions taking a Connection&
// run on the caller's connection, inside the caller's transaction.
//
// These write what they are given: the posting rules (balance, closed periods) are
// JournalService's, in journal/service.h.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companies/fiscal_year.h"
#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

struct TransactionFilter {
  std::optional<std::string> journal_id;
  std::optional<std::string> search;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> period_number;
  std::optional<core::Date> date_from;
  std::optional<core::Date> date_to;
  bool posted_only = false;
};

// --- bookings ---

std::optional<core::Transaction> get_transaction(const storage::SqliteStorage& storage, const std::string& company_id,
                                                 std::int64_t id);
core::PaginatedResult<core::Transaction> list_transactions(const storage::SqliteStorage& storage,
                                                           const std::string& company_id,
                                                           const TransactionFilter& filter,
                                                           const core::ListParams& params);

// The statements a page of the list runs for a filter and order: its total, then its rows (the
// company is ?1; the values of the filter's members that are set follow in the order journal,
// year, period, search, first and last date, posted; then the page size and offset), with a
// search as one that the text index narrows down (storage::index_narrows_bookings) or not. For
// the tests of their plans.
struct TransactionListStatements {
  std::string count;
  std::string page;
};
TransactionListStatements transaction_list_statements(const TransactionFilter& filter,
                                                      const core::ListParams& params, bool narrowed_search = false);
// Draws the next number and stores header and lines; returns the new id (the id carried by
// tx is not used).
std::int64_t create_transaction(const storage::SqliteStorage& storage, const core::Transaction& tx,
                                storage::DbTransaction* db = nullptr);
// Replaces header and lines of the booking with tx's company and id; the reversal link stays.
void update_transaction(const storage::SqliteStorage& storage, const core::Transaction& tx,
                        storage::DbTransaction* db = nullptr);
// Deleting a number that does not exist succeeds.
void delete_transaction(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                        storage::DbTransaction* db = nullptr);
std::int64_t next_transaction_id(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int32_t fiscal_year, storage::DbTransaction* db = nullptr);

using companies::PeriodKey;

// The fiscal year and period a stored booking is labelled with, and its date.
struct StoredPeriod {
  PeriodKey labels;
  std::optional<core::Date> date;  // none when the stored text is no date
};
// Nothing when there is no such booking.
std::optional<StoredPeriod> stored_period(storage::Connection& conn, const std::string& company_id, std::int64_t id);

// Whether the stored booking is posted (not held by a hard approval rule); nothing when
// there is no such booking.
std::optional<bool> is_posted(storage::Connection& conn, const std::string& company_id, std::int64_t id);
void set_posted(storage::Connection& conn, const std::string& company_id, std::int64_t id, bool posted);

// How many bookings name the booking in reverses_id.
std::int64_t count_reversals(storage::Connection& conn, const std::string& company_id, std::int64_t id);

// Forgets the dismissed anomaly findings of a booking.
void forget_dismissals(storage::Connection& conn, const std::string& company_id, std::int64_t id);
// Cancels the booking's pending approval requests, as a change of the booking does.
void cancel_pending_approvals(storage::Connection& conn, const std::string& company_id, std::int64_t id);

// A booking's review: its status ("open" when none is stored), note, time, reviewer and the
// reviewer's display name (else username, else the stored reviewer id).
struct ReviewState {
  std::string status;
  std::optional<std::string> note, reviewed_at, reviewed_by, reviewer_name;
};

// Nothing when the statement finds no row or fails: the booking is then shown without it.
std::optional<ReviewState> review_state(const storage::SqliteStorage& storage, const std::string& company_id,
                                        std::int64_t id);

// --- fiscal periods ---

// companies::period_of_date and find_period_of_date, inside the caller's transaction when given.
PeriodKey period_of_date(const storage::SqliteStorage& storage, const std::string& company_id, core::Date date,
                         storage::DbTransaction* db = nullptr);
std::optional<PeriodKey> find_period_of_date(const storage::SqliteStorage& storage, const std::string& company_id,
                                             core::Date date, storage::DbTransaction* db = nullptr);

std::optional<core::FiscalPeriod> get_fiscal_period(const storage::SqliteStorage& storage,
                                                    const std::string& company_id, std::int32_t fiscal_year,
                                                    std::uint8_t period_number, storage::DbTransaction* db = nullptr);
std::vector<core::FiscalPeriod> list_fiscal_periods(const storage::SqliteStorage& storage,
                                                    const std::string& company_id, std::int32_t fiscal_year);
void close_fiscal_period(const storage::SqliteStorage& storage, const std::string& company_id,
                         std::int32_t fiscal_year, std::uint8_t period_number);
void close_fiscal_year(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year);
std::int64_t count_closed_periods(const storage::SqliteStorage& storage, const std::string& company_id);
// (open, closed) periods of the year.
std::pair<std::int64_t, std::int64_t> period_status_counts(const storage::SqliteStorage& storage,
                                                           const std::string& company_id, std::int32_t fiscal_year);
// Opening a year's twelve periods belongs to the companies, whose creation opens the first
// year (and whose approved creation cannot reach this library); see companies/fiscal_year.h.
using companies::create_fiscal_periods;

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements journal_store_statements();

}  // namespace brevanto::journal
