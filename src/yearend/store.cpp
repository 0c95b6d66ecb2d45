/*
 * Reads and writes the year-end data: it finds earlier closing entries, sums a year's posted
 * lines, looks for bookings out of balance, and keeps the checklist with its live counts. Each
 * function binds its arguments to one of the statements below and gathers the rows in a callback.
 * Nothing is kept between calls, so the two writes, the opening journal and a checklist step,
 * commit or roll back with whatever transaction the caller holds on the connection. A
 * core::DomainError becomes a fallback value only in the live counts and the user name lookup;
 * elsewhere it reaches the caller, who can then abandon the whole operation.
 */
#include "yearend/store.h"

#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/money.h"
#include "ledger/store.h"

namespace brevanto::yearend {
namespace {

using storage::Connection;
using storage::Row;

// The order by id makes the lowest id win when several entries match, so repeated runs settle on
// the same one. There is no is_posted condition: an entry still held out of the books is found
// too.
constexpr std::string_view kEntryLike =
    "SELECT id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND journal_id = ?3 "
    "AND description LIKE ?4 ORDER BY id LIMIT 1";

// Accounts of any other type are left out here, and year_balances then skips their lines just as
// it skips accounts outside the chart.
constexpr std::string_view kAccountTypes =
    "SELECT id, account_type FROM ledger_accounts WHERE company_id = ?1 "
    "AND account_type IN ('ProfitLoss', 'Balance')";

// Fiscal year and posted state are read from the line's own tx_ columns, which spares a join to
// transactions. The amount falls back to the line's own currency when base_amount is NULL.
constexpr std::string_view kAccountLines =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "WHERE tl.company_id = ?1 AND tl.tx_fiscal_year = ?2 AND tl.tx_is_posted = 1 AND tl.account_id = ?3";

// The lines of one booking through its key, never through the account's or the year's lines.
constexpr std::string_view kEntryAccountLines =
    "SELECT debit_credit, COALESCE(base_amount, amount) FROM transaction_lines "
    "INDEXED BY sqlite_autoindex_transaction_lines_1 "
    "WHERE company_id = ?1 AND transaction_id = ?2 AND account_id = ?3 AND tx_is_posted = 1";

// Line after line of one booking after another, so each booking is summed as it passes.
constexpr std::string_view kYearLinesByBooking =
    "SELECT l.transaction_id, t.journal_id, t.date, l.debit_credit, COALESCE(l.base_amount, l.amount) "
    "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND l.tx_fiscal_year = ?2 AND l.tx_is_posted = 1 ORDER BY l.transaction_id, l.line_nr";

// A missing account and one of another type both count 0, so the caller cannot tell them apart
// from this answer.
constexpr std::string_view kIsBalanceAccount =
    "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1 AND id = ?2 AND account_type = 'Balance'";

// OR IGNORE lets the close run this every time: an id already in use keeps its row, whatever its
// description and journal_type.
constexpr std::string_view kOpeningJournal =
    "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
    "VALUES (?1, ?2, 'Opening balance', 'Opening')";

constexpr std::string_view kTransactionYears =
    "SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = ?1 ORDER BY fiscal_year";

// The LEFT JOIN keeps a step whose user no longer exists or that has no completed_by; an inner
// join would drop its confirmation from the checklist.
constexpr std::string_view kChecklistRows =
    "SELECT c.step_key, c.completed_at, c.completed_by, c.marked_na, c.notes, "
    "u.display_name AS completed_by_display_name, u.username AS completed_by_username "
    "FROM year_end_checklist c LEFT JOIN users u ON u.id = c.completed_by "
    "WHERE c.company_id = ?1 AND c.fiscal_year = ?2";

constexpr std::string_view kChecklistRow =
    "SELECT completed_at, completed_by, marked_na, notes FROM year_end_checklist "
    "WHERE company_id = ?1 AND fiscal_year = ?2 AND step_key = ?3";

// An update replaces all four values, so a NULL clears what was stored before; a caller changing
// one field must pass the others along. The conflict clause needs a unique key on exactly
// company_id, fiscal_year and step_key, or SQLite rejects the statement.
constexpr std::string_view kSaveChecklistRow =
    "INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, completed_at, completed_by, marked_na, notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (company_id, fiscal_year, step_key) DO UPDATE SET "
    "completed_at = excluded.completed_at, completed_by = excluded.completed_by, marked_na = excluded.marked_na, "
    "notes = excluded.notes";

constexpr std::string_view kUserName = "SELECT display_name, username FROM users WHERE id = ?1";

// ?2 the year pattern "<year>-%".
constexpr std::string_view kBankPending =
    "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' AND statement_date LIKE ?2";
// Mail not turned into a booking yet: waiting, or failed to process. A captured receipt belongs
// to the year it is dated in, whenever it arrived; other mail to the year it arrived in.
constexpr std::string_view kMailPending =
    "SELECT COUNT(*) FROM mailbox_messages m LEFT JOIN mobile_captures c ON c.mailbox_message_id = m.id "
    "WHERE m.company_id = ?1 AND m.status IN ('pending', 'error') "
    "AND COALESCE(date(c.receipt_date), m.received_at) LIKE ?2";
// ?2 the year as text (compared with the first four characters of the dates), ?3 as integer.
constexpr std::string_view kAssetsMissing =
    "SELECT COUNT(*) FROM fixed_assets fa WHERE fa.company_id = ?1 AND fa.depreciation_method != 'none' "
    "AND fa.expense_account_id IS NOT NULL AND (fa.disposed_date IS NULL OR substr(fa.disposed_date, 1, 4) >= ?2) "
    "AND substr(fa.purchase_date, 1, 4) <= ?2 AND NOT EXISTS ( SELECT 1 FROM transaction_lines tl "
    "WHERE tl.company_id = fa.company_id AND tl.account_id = fa.expense_account_id "
    "AND tl.tx_fiscal_year = ?3 AND tl.tx_is_posted = 1 )";
// Not bound to a year, unlike the missing count: an asset bought in 2026 is in this total while
// 2025 is checked, but not among that year's missing ones.
constexpr std::string_view kAssetsTotal =
    "SELECT COUNT(*) FROM fixed_assets WHERE company_id = ?1 AND depreciation_method != 'none'";
constexpr std::string_view kQuartersFiled =
    "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 AND period_type = 'quarter'";
constexpr std::string_view kMonthsFiled =
    "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 AND period_type = 'month'";
// Period 0 counts as well, here and in the total, so a year with period 0 and twelve months all
// closed gives 13 of 13.
constexpr std::string_view kPeriodsClosed =
    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND status = 'Closed'";
constexpr std::string_view kPeriodsTotal =
    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2";
// Through the index of the held bookings alone: without statistics the planner would count
// them in a walk over all the company's bookings.
constexpr std::string_view kHeldBookings =
    "SELECT COUNT(*) FROM transactions INDEXED BY idx_transactions_unposted "
    "WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 0";

std::string text_or_empty(const Row& row, int index) { return row.text_at(index).value_or(""); }

// A live check shows the figures of an empty table when its count cannot be made.
template <class... Args>
std::int64_t count_or_zero(Connection& conn, std::string_view sql, const Args&... args) {
  // A 0 from here can mean that nothing was found or that the query failed. Exceptions other than
  // core::DomainError still pass through.
  try {
    return storage::query_int(conn, sql, args...);
  } catch (const core::DomainError&) {
    return 0;
  }
}

}  // namespace

std::optional<std::int64_t> find_entry_like(Connection& conn, const std::string& company_id, std::int64_t fiscal_year,
                                            const std::string& journal_id, const std::string& pattern) {
  std::optional<std::int64_t> id;
  storage::query(conn, kEntryLike, [&](const Row& row) { id = row.integer_at(0); }, company_id, fiscal_year,
                 journal_id, pattern);
  return id;
}

YearBalances year_balances(Connection& conn, const std::string& company_id, std::int32_t fiscal_year) {
  std::unordered_map<std::string, bool> profit_loss;  // account id -> of the profit-and-loss kind
  storage::query(
      conn, kAccountTypes, [&](const Row& row) { profit_loss.emplace(row.view_at(0), row.view_at(1) == "ProfitLoss"); },
      company_id);
  YearBalances out;
  // The lines are summed per account first: a year of a million lines has a few hundred.
  for (const ledger::AccountTotals& t : ledger::year_totals(conn, company_id, fiscal_year)) {
    // Worked example: revenue with credit 1000 and costs with debit 600 add 1000 and -600, a
    // net_result of 400. If the other side is a bank account with debit 1000 and credit 600, its
    // balance_net is 400 too. With balanced bookings on accounts of these two types, the balance
    // nets always add up to net_result.
    const auto kind = profit_loss.find(t.account_id);
    if (kind == profit_loss.end()) continue;
    if (kind->second) {
      out.net_result += t.credit - t.debit;
    } else {
      // emplace keeps the first value for a key, so this relies on year_totals giving one total
      // per account. A net of zero is stored as well.
      out.balance_net.emplace(t.account_id, t.debit - t.credit);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> account_lines(Connection& conn, const std::string& company_id,
                                                               std::int64_t fiscal_year,
                                                               const std::string& account_id) {
  // Amounts stay text and come in no set order; parsing and summing are left to the caller. A NULL
  // column arrives as an empty string.
  std::vector<std::pair<std::string, std::string>> rows;
  storage::query(
      conn, kAccountLines, [&](const Row& row) { rows.emplace_back(text_or_empty(row, 0), text_or_empty(row, 1)); },
      company_id, fiscal_year, account_id);
  return rows;
}

std::vector<std::pair<std::string, std::string>> entry_account_lines(Connection& conn, const std::string& company_id,
                                                                     std::int64_t transaction_id,
                                                                     const std::string& account_id) {
  // No fiscal year is needed, as the transaction id already fixes the booking. An unposted booking
  // gives an empty list, the same as one without lines on the account.
  std::vector<std::pair<std::string, std::string>> rows;
  storage::query(
      conn, kEntryAccountLines,
      [&](const Row& row) { rows.emplace_back(text_or_empty(row, 0), text_or_empty(row, 1)); }, company_id,
      transaction_id, account_id);
  return rows;
}

std::vector<UnbalancedBooking> unbalanced_bookings(Connection& conn, const std::string& company_id,
                                                   std::int32_t fiscal_year, std::size_t limit) {
  std::vector<UnbalancedBooking> out;
  UnbalancedBooking open;  // the booking whose lines pass; id 0 before the first
  // The limit caps what is collected, not what is read: the pass runs on to the year's last line.
  const auto close = [&] {
    if (!open.difference.is_zero() && out.size() < limit) out.push_back(open);
  };
  storage::query(
      conn, kYearLinesByBooking,
      [&](const Row& row) {
        const std::int64_t id = row.integer_at(0);
        // A new id means the previous booking is complete. This holds only because the statement
        // orders by transaction_id; with lines mixed, a balanced booking would be split into parts
        // that each look unbalanced.
        if (open.transaction_id != id) {
          close();
          open = UnbalancedBooking{id, text_or_empty(row, 1), text_or_empty(row, 2), core::Decimal()};
        }
        const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(4));
        // Anything but exactly "Debit" counts as credit. Debit 100 with credits 60 and 30 leaves a
        // difference of 10, and the booking is reported.
        open.difference += row.view_at(3) == "Debit" ? amount : -amount;
      },
      company_id, fiscal_year);
  // No later row follows the last booking to trigger its check, so it is made here. Without any
  // rows the difference is still zero and nothing is added.
  close();
  return out;
}

bool is_balance_account(Connection& conn, const std::string& company_id, const std::string& account_id) {
  return storage::query_int(conn, kIsBalanceAccount, company_id, account_id) > 0;
}

void ensure_opening_journal(Connection& conn, const std::string& company_id, const std::string& journal_id) {
  storage::execute(conn, kOpeningJournal, company_id, journal_id);
}

std::vector<std::int32_t> transaction_years(Connection& conn, const std::string& company_id) {
  std::vector<std::int32_t> years;
  storage::query(
      conn, kTransactionYears, [&](const Row& row) { years.push_back(static_cast<std::int32_t>(row.integer_at(0))); },
      company_id);
  return years;
}

std::map<std::string, StepRow> checklist_rows(Connection& conn, const std::string& company_id,
                                              std::int32_t fiscal_year) {
  std::map<std::string, StepRow> rows;
  storage::query(
      conn, kChecklistRows,
      [&](const Row& row) {
        StepRow step{row.opt_text("completed_at"), row.opt_text("completed_by"), std::nullopt,
                     row.integer("marked_na") != 0, row.opt_text("notes")};
        // A name is given only to a step with a completed_by. The user id is the last resort, so
        // such a step always has something to show.
        if (step.completed_by) {
          step.completed_by_name = row.opt_text("completed_by_display_name");
          if (!step.completed_by_name) step.completed_by_name = row.opt_text("completed_by_username");
          if (!step.completed_by_name) step.completed_by_name = step.completed_by;
        }
        rows[row.text("step_key")] = std::move(step);
      },
      company_id, fiscal_year);
  return rows;
}

std::optional<StepRow> checklist_row(Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                                     const std::string& step_key) {
  std::optional<StepRow> found;
  storage::query(
      conn, kChecklistRow,
      [&](const Row& row) {
        // completed_by_name stays empty because this statement does not join users; user_name
        // gives the name for an id.
        found = StepRow{row.opt_text("completed_at"), row.opt_text("completed_by"), std::nullopt,
                        row.integer("marked_na") != 0, row.opt_text("notes")};
      },
      company_id, fiscal_year, step_key);
  return found;
}

void save_checklist_row(Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                        const std::string& step_key, const StepRow& row) {
  // completed_by_name is not stored: it is looked up on reading, so a renamed user shows under the
  // new name.
  storage::execute(conn, kSaveChecklistRow, company_id, fiscal_year, step_key, row.completed_at, row.completed_by,
                   std::int64_t{row.marked_na ? 1 : 0}, row.notes);
}

std::string user_name(Connection& conn, const std::string& user_id) {
  std::optional<std::string> name;
  try {
    storage::query(
        conn, kUserName,
        [&](const Row& row) {
          name = row.opt_text("display_name");
          if (!name) name = row.opt_text("username");
        },
        user_id);
  } catch (const core::DomainError&) {
    // The callback may have set a name before the query failed; dropping it makes each failure end
    // in the plain id.
    name.reset();
  }
  return name.value_or(user_id);
}

LiveCounts live_counts(Connection& conn, const std::string& company_id, std::int32_t fiscal_year) {
  const std::string year_text = std::to_string(fiscal_year);
  // For 2025 the pattern is "2025-%", which matches "2025-03-31". It needs dates stored as text
  // with the year first, and it selects by calendar year, while the counts on fiscal_year columns
  // follow the booking year.
  const std::string year_pattern = year_text + "-%";
  LiveCounts c;
  c.bank_pending = count_or_zero(conn, kBankPending, company_id, year_pattern);
  c.mail_pending = count_or_zero(conn, kMailPending, company_id, year_pattern);
  // The year goes in twice because SQLite sorts every integer below any text: bound as a number,
  // ?2 would fail each purchase year test and the count would be 0. The integer serves
  // tx_fiscal_year.
  c.assets_missing = count_or_zero(conn, kAssetsMissing, company_id, year_text, fiscal_year);
  c.assets_total = count_or_zero(conn, kAssetsTotal, company_id);
  c.quarters_filed = count_or_zero(conn, kQuartersFiled, company_id, fiscal_year);
  c.months_filed = count_or_zero(conn, kMonthsFiled, company_id, fiscal_year);
  c.periods_closed = count_or_zero(conn, kPeriodsClosed, company_id, fiscal_year);
  c.periods_total = count_or_zero(conn, kPeriodsTotal, company_id, fiscal_year);
  c.held_bookings = count_or_zero(conn, kHeldBookings, company_id, fiscal_year);
  return c;
}

// Two of these statements name their index with INDEXED BY, and SQLite refuses such a statement
// when the index is gone instead of choosing another plan. The sqlite_autoindex name is generated
// from the order of the table's key constraints, so a schema change can shift it.
storage::NamedStatements yearend_store_statements() {
  return {{"kAccountLines", kAccountLines},
          {"kEntryAccountLines", kEntryAccountLines},
          {"kHeldBookings", kHeldBookings}};
}

}  // namespace brevanto::yearend
