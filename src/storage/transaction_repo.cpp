// Transactions and their lines, and the company's transaction number sequence.


#include "core/error.h"
#include "storage/paging.h"
#include "storage/row_readers.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// The company is part of the key because each company draws its numbers from a sequence of its
// own: two companies can both have a transaction 1.
constexpr std::string_view kSelectTransaction = "SELECT * FROM transactions WHERE company_id = ?1 AND id = ?2";

// The loader keeps the rows in the order they arrive, so this ORDER BY alone puts a transaction's
// lines in number order.
constexpr std::string_view kSelectLines =
    "SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY line_nr";

// Leaves out is_posted, so a new row starts with whatever the table gives that column by default.
constexpr std::string_view kInsertHeader =
    "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
    "currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

constexpr std::string_view kInsertLine =
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, effective_date, "
    "description, amount, debit_credit, relation_id, invoice_ref, base_amount) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// ?1 and ?2 pick the row and the rest are new values. reverses_id and is_posted are not in the SET
// list, so an update leaves both as stored. SQLite's datetime('now') is in UTC.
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

// One condition text for every combination of filters; each filter has a 0/1 switch.
constexpr std::string_view kListCondition =
    "t.company_id = ?1 AND (?2 = 0 OR t.journal_id = ?3) AND (?4 = 0 OR t.fiscal_year = ?5) "
    "AND (?6 = 0 OR t.period_number = ?7) AND (?8 = 0 OR t.description LIKE ?9) "
    "AND (?10 = 0 OR t.date >= ?11) AND (?12 = 0 OR t.date <= ?13) AND (?14 = 0 OR t.is_posted = 1)";

// Shares its condition with kListPage, so the total counts exactly the rows that the pages are cut
// from.
const std::string kListCount = std::string("SELECT COUNT(*) FROM transactions t WHERE ") + std::string(kListCondition);
// Ends after the condition: page_clause adds the order and the limits, with parameters numbered
// after the condition's fourteen.
const std::string kListPage = std::string("SELECT t.* FROM transactions t WHERE ") + std::string(kListCondition);

// A column name cannot be bound as a parameter, so it goes into the SQL text itself. Only these
// four fixed names can come out: a missing or unknown sort_by, such as "amount", sorts by t.id.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "description") return "t.description";
  if (sort_by == "journal_id") return "t.journal_id";
  if (sort_by == "date") return "t.date";
  return "t.id";
}

// Reads on the caller's connection, so a caller that already holds one takes no second from the
// pool. A transaction without lines gives an empty vector.
std::vector<core::TransactionLine> load_transaction_lines(Connection& conn, const std::string& company_id,
                                                          std::int64_t id) {
  std::vector<core::TransactionLine> lines;
  query(conn, kSelectLines, [&](const Row& row) { lines.push_back(row_to_transaction_line(row)); }, company_id, id);
  return lines;
}

// The id comes separately because a transaction being created does not carry its drawn number yet.
// Each line is stored under its own line_nr, not its place in the vector. Callers run this inside
// a database transaction, so a failure halfway leaves no partial set.
void insert_lines(Connection& conn, const core::Transaction& tx, std::int64_t id) {
  for (const core::TransactionLine& line : tx.lines) {
    execute(conn, kInsertLine, tx.company_id, id, line.line_nr, line.account_id, line.doc_ref, line.effective_date,
            line.description, line.amount, core::to_string(line.debit_credit), line.relation_id, line.invoice_ref,
            line.base_amount);
  }
}

void insert_transaction(Connection& conn, const core::Transaction& tx, std::int64_t id) {
  // A transaction without a currency is stored as EUR, here and in replace_transaction alike.
  execute(conn, kInsertHeader, tx.company_id, id, tx.journal_id, tx.description, tx.period_number, tx.fiscal_year,
          tx.date, tx.currency.value_or("EUR"), tx.exchange_rate, tx.reverses_id);
  insert_lines(conn, tx, id);
}

void replace_transaction(Connection& conn, const core::Transaction& tx) {
  execute(conn, kUpdateHeader, tx.company_id, tx.id, tx.journal_id, tx.description, tx.period_number,
          tx.fiscal_year, tx.date, tx.currency.value_or("EUR"), tx.exchange_rate);
  execute(conn, kDeleteLines, tx.company_id, tx.id);
  insert_lines(conn, tx, tx.id);
}


}  // namespace

std::optional<core::Transaction> SqliteStorage::get_transaction(const std::string& company_id,
                                                                std::int64_t id) const {
  PooledConnection conn = acquire();
  std::optional<core::Transaction> tx;
  query(*conn, kSelectTransaction, [&](const Row& row) { tx = row_to_transaction(row); }, company_id, id);
  // Lines are read only once the header is found under this company; otherwise the result stays
  // empty.
  if (tx) tx->lines = load_transaction_lines(*conn, company_id, id);
  return tx;
}

// Runs one count, one page query and then one lines query per transaction found, so a full page of
// 50 takes 52 queries, all on one connection.
core::PaginatedResult<core::Transaction> SqliteStorage::list_transactions(const std::string& company_id,
                                                                         const TransactionFilter& filter,
                                                                         const core::ListParams& params) const {
  // "huur" becomes "%huur%" and matches anywhere in the description. Without a search the pattern
  // is empty and never decides, because its switch ?8 is 0.
  const std::string pattern = filter.search ? "%" + *filter.search + "%" : std::string();
  const std::string date_from = filter.date_from ? filter.date_from->to_string() : std::string();
  const std::string date_to = filter.date_to ? filter.date_to->to_string() : std::string();
  // The order must follow ?1 to ?14 of kListCondition, each switch just before its value. Without
  // a journal filter ?2 is 0, so that part holds for every row and the "" in ?3 does not matter.
  // Both statements bind through here, so they cannot drift apart.
  const auto bind_condition = [&](Statement& st) {
    st.bind_all(company_id, filter.journal_id.has_value(), filter.journal_id.value_or(""),
                filter.fiscal_year.has_value(), filter.fiscal_year.value_or(0), filter.period_number.has_value(),
                static_cast<int>(filter.period_number.value_or(0)), filter.search.has_value(), pattern,
                filter.date_from.has_value(), date_from, filter.date_to.has_value(), date_to, filter.posted_only);
  };

  core::PaginatedResult<core::Transaction> result;
  result.page = params.page;
  result.per_page = params.per_page;

  PooledConnection conn = acquire();
  {
    Statement count = conn->prepare(kListCount);
    bind_condition(count);
    if (count.step()) result.total = static_cast<std::uint64_t>(count.row().integer_at(0));
  }

  {
    // Descending unless asked for "asc" exactly: newest numbers first by default.
    Statement page = conn->prepare(kListPage + page_clause(sort_column(params.sort_by), params.sort_dir != "asc", 15));
    bind_condition(page);
    // 15 and 16 follow the condition's last parameter, and 15 is also the number handed to
    // page_clause above; a new filter has to move all of them.
    page.bind(15, params.per_page).bind(16, page_offset(params));
    while (page.step()) result.items.push_back(row_to_transaction(page.row()));
  }
  for (core::Transaction& tx : result.items) tx.lines = load_transaction_lines(*conn, company_id, tx.id);
  return result;
}

// Ignores any id in tx and returns the drawn one. Inside a caller's transaction the draw belongs
// to that unit, so a rollback undoes the increment too: after 6, a rolled back 7 is drawn again.
std::int64_t SqliteStorage::create_transaction(const core::Transaction& tx, DbTransaction* db) const {
  if (db != nullptr) {
    // The caller holds the write lock, so the number is drawn on its connection.
    return with_transaction(*this, db, [&](Connection& conn) {
      const std::int64_t id = next_transaction_id(tx.company_id, tx.fiscal_year, db);
      insert_transaction(conn, tx, id);
      return id;
    });
  }
  // Drawn and committed first on a connection of its own, so no pooled connection is held
  // while waiting for another; a number spent on a failed creation is never reused.
  const std::int64_t id = next_transaction_id(tx.company_id, tx.fiscal_year);
  // The header and its lines get a transaction of their own, so they are stored together or not at
  // all.
  with_transaction(*this, nullptr, [&](Connection& conn) { insert_transaction(conn, tx, id); });
  return id;
}

// Joins the caller's transaction, or opens one if db is null, so the header change, the delete and
// the new lines count as one unit.
void SqliteStorage::update_transaction(const core::Transaction& tx, DbTransaction* db) const {
  with_transaction(*this, db, [&](Connection& conn) { replace_transaction(conn, tx); });
}

// A single statement is atomic by itself, so without db it needs no explicit transaction and
// commits on its own.
void SqliteStorage::delete_transaction(const std::string& company_id, std::int64_t id, DbTransaction* db) const {
  if (db != nullptr) {
    execute(db->conn(), kDeleteTransaction, company_id, id);
    return;
  }
  execute(*acquire(), kDeleteTransaction, company_id, id);
}

// The fiscal year plays no part: numbers run on across years in one sequence per company. The
// first draw inserts the row with 1, the next ones return 2, 3 and so on.
std::int64_t SqliteStorage::next_transaction_id(const std::string& company_id, std::int32_t /*fiscal_year*/,
                                                DbTransaction* db) const {
  const auto draw = [&](Connection& conn) {
    Statement st = conn.prepare(kNextTransactionId);
    st.bind_all(company_id);
    if (!st.step()) throw core::DomainError::storage("transaction number sequence returned no value");
    // Read before the next step, since the row's values are valid only until the statement is
    // stepped again.
    const std::int64_t value = st.row().integer_at(0);
    st.step();  // runs the statement to its end, so an outside call commits here
    return value;
  };
  if (db != nullptr) return draw(db->conn());
  return draw(*acquire());
}

}  // namespace brevanto::storage
