// Bookings and their lines with the company's booking number sequence, the booking state the
// use cases read and change, fiscal periods, and journals (day books).

#include "journal/store.h"

#include <exception>
#include <string>

#include "core/error.h"
#include "storage/paging.h"
#include "storage/row_readers.h"
#include "storage/text_search.h"

namespace brevanto::journal {
namespace {

using storage::Connection;
using storage::DbTransaction;
using storage::PooledConnection;
using storage::Row;
using storage::SqliteStorage;
using storage::Statement;

// ---- bookings ------------------------------------------------------------------------

constexpr std::string_view kSelectTransaction = "SELECT * FROM transactions WHERE company_id = ?1 AND id = ?2";

// SQL promises no row order without ORDER BY; line_nr gives back the order the lines were numbered
// in.
constexpr std::string_view kSelectLines =
    "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY line_nr";

// is_posted and the review columns are not named, so a new row gets the table's own defaults for
// them.
constexpr std::string_view kInsertHeader =
    "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
    "currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// The last four columns are copies of header values. The placeholders are numbered in column
// order, and insert_lines binds its arguments by position, so a column added here needs its
// argument at the same place there.
constexpr std::string_view kInsertLine =
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, effective_date, "
    "description, amount, debit_credit, relation_id, invoice_ref, base_amount, tx_fiscal_year, tx_period_number, "
    "tx_is_posted, tx_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// The key takes ?1 and ?2, so the new values start at ?3. reverses_id, is_posted and the review
// columns are left out and therefore survive a change of the booking.
constexpr std::string_view kUpdateHeader =
    "UPDATE transactions SET journal_id = ?3, description = ?4, period_number = ?5, fiscal_year = ?6, "
    "date = ?7, currency = ?8, exchange_rate = ?9, updated_at = datetime('now') "
    "WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kDeleteLines = "DELETE FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2";

constexpr std::string_view kDeleteTransaction = "DELETE FROM transactions WHERE company_id = ?1 AND id = ?2";

// Increment and read in one statement: no other caller's increment can come between.
constexpr std::string_view kNextTransactionId =
    "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', 1) "
    "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 RETURNING value";

// stored_period reads the first two columns by position and the date by name, so year and period
// number must stay first, in this order.
constexpr std::string_view kStoredPeriod =
    "SELECT fiscal_year, period_number, date FROM transactions WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kIsPosted = "SELECT is_posted FROM transactions WHERE company_id = ?1 AND id = ?2";

// The flag is ?1 here and the key follows as ?2 and ?3, unlike the neighbouring statements where
// the company comes first.
constexpr std::string_view kSetPosted = "UPDATE transactions SET is_posted = ?1 WHERE company_id = ?2 AND id = ?3";

constexpr std::string_view kCountReversals =
    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND reverses_id = ?2";

constexpr std::string_view kForgetDismissals =
    "DELETE FROM anomaly_dismissals WHERE company_id = ?1 AND transaction_id = ?2";

// Only pending requests match, so a request already decided keeps its decision, time and reason,
// and a second run finds nothing left to change. The reason is stored data in Dutch, saying that
// the booking was changed.
constexpr std::string_view kCancelPending =
    "UPDATE approval_requests SET status = 'cancelled', decided_at = datetime('now'), "
    "decision_reason = 'auto: tx gewijzigd' WHERE company_id = ?1 AND transaction_id = ?2 AND status = 'pending'";

// The LEFT JOIN keeps the booking's row when it has no reviewer or the reviewer's user row is
// gone; the two name columns are then NULL. review_state reads the columns by these names, so the
// aliases must match it.
constexpr std::string_view kReviewState =
    "SELECT t.review_status, t.review_note, t.reviewed_at, t.reviewed_by, u.display_name AS reviewer_display_name, "
    "u.username AS reviewer_username FROM transactions t LEFT JOIN users u ON u.id = t.reviewed_by "
    "WHERE t.company_id = ?1 AND t.id = ?2";

// The candidates of a text search from the text index and the bookings it has not taken in yet;
// the LIKE beside it decides (see storage/text_search.h).
const std::string kSearchedBookings = "t.rowid IN (SELECT rowid FROM transaction_search WHERE description LIKE ? "
                                      "UNION ALL " + std::string(storage::kBookingsNotIndexed) + ")";
// SUM over no rows is NULL in SQL; IFNULL turns that into a total of 0 when no kept count matches
// the filter.
constexpr std::string_view kKeptBookingCount = "SELECT IFNULL(SUM(t.bookings), 0) FROM booking_counts t";

// The text may stand anywhere in the description: "rent" becomes "%rent%".
std::string search_pattern(const std::string& text) { return "%" + text + "%"; }

// The result is put into the SQL text, where a column cannot be a bound value. Only these fixed
// names can therefore come out: a sort_by that is absent or not listed, such as "amount", sorts by
// t.id. An empty optional compares unequal to every string, so it needs no test of its own.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "description") return "t.description";
  if (sort_by == "journal_id") return "t.journal_id";
  if (sort_by == "date") return "t.date";
  return "t.id";
}

// A search that the text index narrows down (storage::index_narrows_bookings) reads the index for
// its candidates (kSearchedBookings), and the company's index, which the planner would rather walk
// whole beside it, is then left aside; any other search reads the company's bookings through an
// index on the company, in the page's order, and the LIKE decides.
storage::Conditions booking_conditions(const std::string& company_id, const TransactionFilter& filter,
                                       bool narrowed_search) {
  // Each add brings a condition together with its value, so the order of the calls is the order of
  // the placeholders; transaction_list_statements promises that order to its callers. The unary
  // plus in "+t.company_id" leaves the comparison's result alone but stops SQLite from using an
  // index for that term.
  storage::Conditions where;
  where.add(narrowed_search ? "+t.company_id = ?" : "t.company_id = ?", company_id);
  // Presence is what counts, not content: a member that is set always adds its condition, and one
  // that is unset adds none. With nothing set, all bookings of the company match.
  if (filter.journal_id) where.add("t.journal_id = ?", *filter.journal_id);
  if (filter.fiscal_year) where.add("t.fiscal_year = ?", std::int64_t{*filter.fiscal_year});
  if (filter.period_number) where.add("t.period_number = ?", std::int64_t{*filter.period_number});
  if (filter.search) {
    const std::string pattern = search_pattern(*filter.search);
    // A narrowed search binds the pattern twice, once inside the candidate subquery and once for
    // the LIKE on the description. The second is still needed because the subquery also lets in
    // bookings not yet indexed, whatever their text.
    if (narrowed_search) where.add(kSearchedBookings, pattern);
    where.add("t.description LIKE ?", pattern);
  }
  // Both ends are inclusive: the same day as first and last date selects that day's bookings.
  if (filter.date_from) where.add("t.date >= ?", filter.date_from->to_string());
  if (filter.date_to) where.add("t.date <= ?", filter.date_to->to_string());
  // Without posted_only no condition is added, so held bookings are listed along with posted ones.
  if (filter.posted_only) where.add("t.is_posted = ?", std::int64_t{1});
  return where;
}

// Descending unless asked for "asc" exactly: newest numbers first by default.
storage::PageQuery booking_page(const core::ListParams& params) {
  return {"SELECT t.*", "FROM transactions t", sort_column(params.sort_by), "t.id", params.sort_dir != "asc"};
}

// The kept counts answer a filter of the columns they are kept by (their names are the
// bookings' own, under the same alias); a search or a date range is counted over the bookings.
std::string booking_count_sql(const TransactionFilter& filter, const storage::PageQuery& query,
                              const storage::Conditions& where) {
  // Year 2024 with one journal is answered by summing the kept counts; add a first date and the
  // bookings themselves are counted. Both forms use the same conditions, so the caller binds the
  // same values either way. A new filter member that booking_counts has no column for must be
  // added to this test, or the kept count's statement would name an unknown column.
  if (filter.search || filter.date_from || filter.date_to) return storage::count_sql(query, where);
  return std::string(kKeptBookingCount) + where.where();
}

// Runs on the caller's connection, so within a savepoint or transaction it sees the same state as
// the header read before it. A booking without lines gives an empty list.
std::vector<core::TransactionLine> load_transaction_lines(Connection& conn, const std::string& company_id,
                                                          std::int64_t id) {
  std::vector<core::TransactionLine> lines;
  storage::query(
      conn, kSelectLines, [&](const Row& row) { lines.push_back(storage::row_to_transaction_line(row)); },
      company_id, id);
  return lines;
}

// The lines carry the booking's year, period and posted flag for the balance index, and its
// date for the duplicate search; a value that differs from the stored booking's is put right
// by a trigger.
void insert_lines(Connection& conn, const core::Transaction& tx, std::int64_t id, bool posted) {
  // The id comes as an argument because a new booking's tx does not carry its number yet. Line
  // numbers are stored as given, not renumbered, and every line gets the same posted flag.
  for (const core::TransactionLine& line : tx.lines) {
    storage::execute(conn, kInsertLine, tx.company_id, id, line.line_nr, line.account_id, line.doc_ref,
                     line.effective_date, line.description, line.amount, core::to_string(line.debit_credit),
                     line.relation_id, line.invoice_ref, line.base_amount, tx.fiscal_year, tx.period_number, posted,
                     tx.date);
  }
}

void insert_transaction(Connection& conn, const core::Transaction& tx, std::int64_t id) {
  // A booking without a currency is stored as "EUR", both here and in replace_transaction, so a
  // change that leaves the currency out also sets it to EUR.
  storage::execute(conn, kInsertHeader, tx.company_id, id, tx.journal_id, tx.description, tx.period_number,
                   tx.fiscal_year, tx.date, tx.currency.value_or("EUR"), tx.exchange_rate, tx.reverses_id);
  insert_lines(conn, tx, id, true);  // a new booking is posted until an approval gate says otherwise
}

// Lines are not matched one to one: all old ones go and the new ones are inserted, so going from
// three lines to two leaves no third behind. This takes several statements, so it must run inside
// a transaction; otherwise a failure after the delete would leave the booking without its lines.
void replace_transaction(Connection& conn, const core::Transaction& tx) {
  storage::execute(conn, kUpdateHeader, tx.company_id, tx.id, tx.journal_id, tx.description, tx.period_number,
                   tx.fiscal_year, tx.date, tx.currency.value_or("EUR"), tx.exchange_rate);
  storage::execute(conn, kDeleteLines, tx.company_id, tx.id);
  // The flag is read from the stored header, which the update above did not touch, and not taken
  // from tx. A booking held for approval thus keeps its new lines marked as not posted.
  insert_lines(conn, tx, tx.id, is_posted(conn, tx.company_id, tx.id).value_or(true));
}

// ---- fiscal periods ------------------------------------------------------------------

constexpr std::string_view kSelectPeriod =
    "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3";

constexpr std::string_view kListPeriods =
    "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number";

// A period that is already closed stays closed, and a period without a row is no error: the
// statement then changes nothing.
constexpr std::string_view kClosePeriod =
    "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3";

constexpr std::string_view kCloseYear =
    "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2";

constexpr std::string_view kCountClosed =
    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Closed'";


// A year with nine open and three closed periods gives 9 and 3. A year without rows would give
// NULL for both sums, which COALESCE turns into 0. A row with any other status counts in neither.
constexpr std::string_view kStatusCounts =
    "SELECT COALESCE(SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END), 0) "
    "FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2";

}  // namespace

// ---- bookings ------------------------------------------------------------------------

std::optional<core::Transaction> get_transaction(const SqliteStorage& storage, const std::string& company_id,
                                                 std::int64_t id) {
  PooledConnection conn = storage.acquire();
  std::optional<core::Transaction> tx;
  storage::query(
      *conn, kSelectTransaction, [&](const Row& row) { tx = storage::row_to_transaction(row); }, company_id, id);
  // The lines are read only once a header was found, so an unknown id costs one query and returns
  // nothing.
  if (tx) tx->lines = load_transaction_lines(*conn, company_id, id);
  return tx;
}

core::PaginatedResult<core::Transaction> list_transactions(const SqliteStorage& storage,
                                                           const std::string& company_id,
                                                           const TransactionFilter& filter,
                                                           const core::ListParams& params) {
  PooledConnection conn = storage.acquire();
  const storage::Savepoint snapshot(*conn);  // the kept count, the page and its lines in one state of the books
  // The search must be tested first: the && stops there when none is set, and only then is it
  // allowed to dereference filter.search.
  const bool narrowed = filter.search && storage::index_narrows_bookings(*conn, *filter.search,
                                                                          search_pattern(*filter.search));
  const storage::Conditions where = booking_conditions(company_id, filter, narrowed);
  const storage::PageQuery query = booking_page(params);
  core::PaginatedResult<core::Transaction> result;
  result.page = params.page;
  result.per_page = params.per_page;
  // The total is needed before the rows, because the page reader takes it as an argument. The
  // count and the page share one set of conditions, so they describe the same selection.
  result.total = storage::count_of(*conn, booking_count_sql(filter, query, where), where);
  result.items = storage::page_rows_from_nearer_end<core::Transaction>(*conn, query, where, params, result.total,
                                                                       storage::row_to_transaction);
  // One further query per booking on the page: 50 bookings mean 50 line queries, all on the
  // connection that holds the savepoint.
  for (core::Transaction& tx : result.items) tx.lines = load_transaction_lines(*conn, company_id, tx.id);
  return result;
}

// Builds the SQL with the same helpers as list_transactions but runs nothing, so the two cannot
// drift apart. The company is only a bound value and does not appear in the text.
TransactionListStatements transaction_list_statements(const TransactionFilter& filter,
                                                      const core::ListParams& params, bool narrowed_search) {
  const storage::Conditions where = booking_conditions("", filter, narrowed_search);
  const storage::PageQuery query = booking_page(params);
  return {booking_count_sql(filter, query, where), storage::page_sql(query, where)};
}

// With the sequence at 41, a creation on its own commits 42 first; if its insert then fails, the
// next booking gets 43. In a caller's transaction the draw is part of the unit, so a rollback puts
// the sequence back to 41 and 42 is drawn again.
std::int64_t create_transaction(const SqliteStorage& storage, const core::Transaction& tx, DbTransaction* db) {
  if (db != nullptr) {
    // The caller holds the write lock, so the number is drawn on its connection.
    return storage::with_transaction(storage, db, [&](Connection& conn) {
      // db must be passed on: a draw on another connection would have to wait for the write lock
      // that this very transaction holds.
      const std::int64_t id = next_transaction_id(storage, tx.company_id, tx.fiscal_year, db);
      insert_transaction(conn, tx, id);
      return id;
    });
  }
  // Drawn and committed first on a connection of its own, so no pooled connection is held
  // while waiting for another; a number spent on a failed creation is never reused.
  const std::int64_t id = next_transaction_id(storage, tx.company_id, tx.fiscal_year);
  // Header and lines go into one transaction, so a line that fails takes the header with it.
  storage::with_transaction(storage, nullptr, [&](Connection& conn) { insert_transaction(conn, tx, id); });
  return id;
}

void update_transaction(const SqliteStorage& storage, const core::Transaction& tx, DbTransaction* db) {
  storage::with_transaction(storage, db, [&](Connection& conn) { replace_transaction(conn, tx); });
}

void delete_transaction(const SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                        DbTransaction* db) {
  if (db != nullptr) {
    storage::execute(db->conn(), kDeleteTransaction, company_id, id);
    return;
  }
  // A single statement is its own transaction in SQLite, so none is opened here.
  storage::execute(*storage.acquire(), kDeleteTransaction, company_id, id);
}

// The sequence is kept per company, so numbers run on across years and the year is ignored. A
// company's first draw inserts the value 1; from then on the insert conflicts with that row and
// adds one, giving 2, 3 and so on.
std::int64_t next_transaction_id(const SqliteStorage& storage, const std::string& company_id,
                                 std::int32_t /*fiscal_year*/, DbTransaction* db) {
  const auto draw = [&](Connection& conn) {
    Statement st = conn.prepare(kNextTransactionId);
    st.bind_all(company_id);
    if (!st.step()) throw core::DomainError::storage("transaction number sequence returned no value");
    // The value is copied out before the next step, after which the row can no longer be read.
    const std::int64_t value = st.row().integer_at(0);
    st.step();  // runs the statement to its end, so an outside call commits here
    return value;
  };
  // On a pooled connection, the temporary that acquire returns lives until the full expression
  // ends, so the connection is held for the whole draw.
  if (db != nullptr) return draw(db->conn());
  return draw(*storage.acquire());
}

// The cast to 8 bits keeps 12 as 12 but turns a stored 257 into 1. The date is parsed without
// throwing, so a booking with an unreadable date still yields its labels.
std::optional<StoredPeriod> stored_period(Connection& conn, const std::string& company_id, std::int64_t id) {
  std::optional<StoredPeriod> stored;
  storage::query(
      conn, kStoredPeriod,
      [&](const Row& row) {
        // Only the low 8 bits of the stored period number count, as in the row reader.
        stored = StoredPeriod{
            {static_cast<std::int32_t>(row.integer_at(0)), static_cast<std::uint8_t>(row.integer_at(1))},
            core::try_parse_date(row.text("date"))};
      },
      company_id, id);
  return stored;
}

// Nothing and false are different answers: nothing means no such booking, false means it is held.
// Callers should test the outer optional before its value, since an optional holding false is
// itself true in a condition.
std::optional<bool> is_posted(Connection& conn, const std::string& company_id, std::int64_t id) {
  std::optional<bool> posted;
  storage::query(conn, kIsPosted, [&](const Row& row) { posted = row.integer_at(0) != 0; }, company_id, id);
  return posted;
}

// An id without a booking changes no row and raises no error; callers that must know ask is_posted
// first.
void set_posted(Connection& conn, const std::string& company_id, std::int64_t id, bool posted) {
  storage::execute(conn, kSetPosted, posted, company_id, id);
}

// An unknown id simply counts 0, so a result of 0 does not show that the booking exists.
std::int64_t count_reversals(Connection& conn, const std::string& company_id, std::int64_t id) {
  return storage::query_int(conn, kCountReversals, company_id, id);
}

void forget_dismissals(Connection& conn, const std::string& company_id, std::int64_t id) {
  storage::execute(conn, kForgetDismissals, company_id, id);
}

void cancel_pending_approvals(Connection& conn, const std::string& company_id, std::int64_t id) {
  storage::execute(conn, kCancelPending, company_id, id);
}

std::optional<ReviewState> review_state(const SqliteStorage& storage, const std::string& company_id,
                                        std::int64_t id) {
  std::optional<ReviewState> state;
  // Taking the connection happens inside the try as well, so a failure to get one also ends as no
  // review state instead of an exception.
  try {
    storage::query(
        *storage.acquire(), kReviewState,
        [&](const Row& row) {
          // The values fill the struct by position: status, note, time, reviewer, name. A field
          // added to ReviewState in between would shift them.
          ReviewState s{row.opt_text("review_status").value_or("open"), row.opt_text("review_note"),
                        row.opt_text("reviewed_at"), row.opt_text("reviewed_by"),
                        row.opt_text("reviewer_display_name")};
          // The name falls back step by step: a user without a display name is shown by username,
          // and if the user row is gone the stored reviewer id is shown. With no reviewer stored,
          // the name stays empty.
          if (!s.reviewer_name) s.reviewer_name = row.opt_text("reviewer_username");
          if (!s.reviewer_name) s.reviewer_name = s.reviewed_by;
          state = std::move(s);
        },
        company_id, id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return state;
}

// ---- fiscal periods ------------------------------------------------------------------

PeriodKey period_of_date(const SqliteStorage& storage, const std::string& company_id, core::Date date,
                         DbTransaction* db) {
  // Reading through db shows the caller's own uncommitted changes, such as periods it has just
  // created; a pooled connection would see only what is committed.
  if (db != nullptr) return companies::period_of_date(db->conn(), company_id, date);
  return companies::period_of_date(*storage.acquire(), company_id, date);
}

std::optional<PeriodKey> find_period_of_date(const SqliteStorage& storage, const std::string& company_id,
                                             core::Date date, DbTransaction* db) {
  if (db != nullptr) return companies::find_period_of_date(db->conn(), company_id, date);
  return companies::find_period_of_date(*storage.acquire(), company_id, date);
}

std::optional<core::FiscalPeriod> get_fiscal_period(const SqliteStorage& storage, const std::string& company_id,
                                                    std::int32_t fiscal_year, std::uint8_t period_number,
                                                    DbTransaction* db) {
  // One reader serves both branches, so the result is the same inside and outside a transaction;
  // only the connection differs.
  const auto read = [&](Connection& conn) {
    std::optional<core::FiscalPeriod> period;
    storage::query(
        conn, kSelectPeriod, [&](const Row& row) { period = storage::row_to_fiscal_period(row); }, company_id,
        fiscal_year, static_cast<int>(period_number));
    return period;
  };
  if (db != nullptr) return read(db->conn());
  return read(*storage.acquire());
}

// Periods come in ascending number, and a year without rows gives an empty list.
std::vector<core::FiscalPeriod> list_fiscal_periods(const SqliteStorage& storage, const std::string& company_id,
                                                    std::int32_t fiscal_year) {
  std::vector<core::FiscalPeriod> periods;
  storage::query(
      *storage.acquire(), kListPeriods, [&](const Row& row) { periods.push_back(storage::row_to_fiscal_period(row)); },
      company_id, fiscal_year);
  return periods;
}

void close_fiscal_period(const SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year,
                         std::uint8_t period_number) {
  storage::execute(*storage.acquire(), kClosePeriod, company_id, fiscal_year, static_cast<int>(period_number));
}

// One statement closes all the year's rows, so either all of them are closed or, on failure, none
// is changed.
void close_fiscal_year(const SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year) {
  storage::execute(*storage.acquire(), kCloseYear, company_id, fiscal_year);
}

// Counts over all the company's years, not one.
std::int64_t count_closed_periods(const SqliteStorage& storage, const std::string& company_id) {
  return storage::query_int(*storage.acquire(), kCountClosed, company_id);
}

std::pair<std::int64_t, std::int64_t> period_status_counts(const SqliteStorage& storage,
                                                           const std::string& company_id, std::int32_t fiscal_year) {
  std::pair<std::int64_t, std::int64_t> counts{0, 0};
  // An aggregate without GROUP BY returns exactly one row, so the callback runs even for a year
  // that has no periods.
  storage::query(
      *storage.acquire(), kStatusCounts, [&](const Row& row) { counts = {row.integer_at(0), row.integer_at(1)}; },
      company_id, fiscal_year);
  return counts;
}

// Only statements with fixed text are listed; those of the booking list depend on the filter and
// come from transaction_list_statements.
storage::NamedStatements journal_store_statements() {
  return {{"kSelectLines", kSelectLines}, {"kCountReversals", kCountReversals}};
}

}  // namespace brevanto::journal
