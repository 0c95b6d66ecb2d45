/*
 * Stores the chart of accounts and works out what was posted on it. Most account functions are a
 * single statement on a pooled connection; deletion checks and deletes in one transaction. Totals
 * come from kept_account_totals or, when that returns nullopt, from the posted lines fed through
 * add_lines. Both paths start a new entry whenever the account changes, so both need their rows in
 * account order, and an overflow on either ends in throw_range. The ledger card reads its page and
 * its count from different tables inside one savepoint.
 */
#include "ledger/store.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/money.h"
#include "storage/account_totals.h"
#include "storage/paging.h"
#include "storage/row_readers.h"

namespace brevanto::ledger {
namespace {

using storage::Connection;
using storage::execute;
using storage::PooledConnection;
using storage::query;
using storage::query_int;
using storage::Row;
using storage::SqliteStorage;

constexpr std::string_view kSelectAccount = "SELECT * FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kInsertAccount =
    "INSERT INTO ledger_accounts (company_id, id, description, account_type, category, rgs_code) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

constexpr std::string_view kUpdateAccount =
    "UPDATE ledger_accounts SET description = ?3, account_type = ?4, category = ?5, rgs_code = ?6, "
    "updated_at = datetime('now') WHERE company_id = ?1 AND id = ?2";

// Leaves updated_at as it is, while kUpdateAccount leaves the lead columns as they are, so neither
// update disturbs what the other wrote.
constexpr std::string_view kSetAccountLead =
    "UPDATE ledger_accounts SET lead_code = ?3, lead_description = ?4, lead_reference = ?5 "
    "WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kCountAccountLines =
    "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND account_id = ?2";

constexpr std::string_view kDeleteAccount = "DELETE FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kCountAccount = "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

// Posted lines of the account in the year, in the base currency where a line has one.
// Balances read the lines alone: each carries its booking's year, period and posted flag, and
// the balance index holds every column asked for here, in account order.
constexpr std::string_view kBalanceLines =
    "SELECT account_id, debit_credit, COALESCE(base_amount, amount) FROM transaction_lines "
    "WHERE company_id = ?1 AND tx_fiscal_year = ?2 AND tx_is_posted = 1";
// add_lines groups by this order. The two texts below name a single account and go without it.
const std::string kYearLines = std::string(kBalanceLines) + " ORDER BY account_id";
const std::string kAccountLines = std::string(kBalanceLines) + " AND account_id = ?3";
const std::string kAccountLinesToPeriod = kAccountLines + " AND tx_period_number <= ?4";

// Adds the rows of one of the queries above to totals, which start a new entry whenever the
// account changes; amounts are parsed straight from the column text.
void add_lines(const storage::Row& row, std::vector<AccountTotals>& totals) {
  const std::string_view account = row.view_at(0);
  // Only the last entry is compared: rows of 40000, 40000, 47990 give two entries, but 40000
  // coming back after 47990 would open a second one for it. The account is copied into a string
  // because the entry outlives the row.
  if (totals.empty() || totals.back().account_id != account) totals.push_back({std::string(account), {}, {}});
  const std::string_view side = row.view_at(1);
  AccountTotals& t = totals.back();
  // A side other than these two adds to neither total, though the account keeps its entry.
  if (side == "Debit") {
    t.debit += core::parse_decimal_or_zero(row.view_at(2));
  } else if (side == "Credit") {
    t.credit += core::parse_decimal_or_zero(row.view_at(2));
  }
}

[[noreturn]] void throw_range(const std::string& what) {
  throw core::DomainError::internal("The totals of " + what + " exceed the range of exact decimal numbers");
}

// The kept totals of the query added up per account, in account order; std::nullopt when the
// lines must be read instead.
std::optional<std::vector<AccountTotals>> kept_account_totals(Connection& conn, const std::string& company_id,
                                                              const storage::KeptTotalsQuery& query) {
  const std::optional<std::vector<storage::KeptTotal>> kept = storage::kept_posted_totals(conn, company_id, query);
  // nullopt sends the caller to the lines; an empty list is an answer of its own and is used as it
  // stands.
  if (!kept) return std::nullopt;
  std::vector<AccountTotals> totals;
  try {
    for (const storage::KeptTotal& t : *kept) {
      // Neighbouring kept rows of one account are added together: debit 100, then debit 50 with
      // credit 20, become one entry of 150 and 20.
      if (totals.empty() || totals.back().account_id != t.account_id) totals.push_back({t.account_id, {}, {}});
      totals.back().debit += t.debit;
      totals.back().credit += t.credit;
    }
  } catch (const core::DecimalOverflow&) {
    // The entry is added before its sums, so the last one is the account that overflowed.
    throw_range("account '" + totals.back().account_id + "'");
  }
  return totals;
}

// The ledger card: posted lines of the account in the year, with their transaction's header,
// in booking order (the lines carry their booking's year, posted state and date). The page's
// lines are found in the card's index, which holds that order, so a page costs its own rows
// and the index entries of the pages before it; only its rows visit their booking.
constexpr std::string_view kEntriesPage =
    "SELECT tl.transaction_id, tl.line_nr, t.journal_id, t.date AS tx_date, t.description AS tx_desc, "
    "tl.description, tl.amount, tl.debit_credit, tl.relation_id, tl.doc_ref "
    "FROM (SELECT rowid AS line_rowid FROM transaction_lines "
    "WHERE company_id = ?1 AND account_id = ?2 AND tx_fiscal_year = ?3 AND tx_is_posted = 1 "
    "ORDER BY tx_date, transaction_id, line_nr LIMIT ?4 OFFSET ?5) page "
    "JOIN transaction_lines tl ON tl.rowid = page.line_rowid "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "ORDER BY tl.tx_date, tl.transaction_id, tl.line_nr";

// Their number, from the kept totals, which count every line of a booking.
constexpr std::string_view kEntriesCount =
    "SELECT IFNULL(SUM(lines), 0) FROM account_totals "
    "WHERE company_id = ?1 AND fiscal_year = ?3 AND account_id = ?2 AND is_posted = 1";

// Gives back one of three fixed column names in place of the caller's text. An absent or unknown
// name sorts by id.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "account_type") return "account_type";
  if (sort_by == "description") return "description";
  return "id";
}

Entry row_to_entry(const Row& row) {
  Entry entry;
  entry.transaction_id = row.integer("transaction_id");
  entry.line_nr = row.integer("line_nr");
  entry.journal_id = row.text("journal_id");
  entry.date = storage::stored_date(row, "tx_date");
  // Bookings and lines both have a description; the alias tx_desc keeps the booking's apart, as
  // the columns are read here by name.
  entry.tx_description = row.text("tx_desc");
  entry.description = row.text("description");
  entry.amount = storage::stored_decimal(row, "amount");
  entry.debit_credit = row.text("debit_credit");
  entry.relation_id = row.opt_text("relation_id");
  entry.doc_ref = row.opt_text("doc_ref");
  return entry;
}

}  // namespace

std::optional<core::LedgerAccount> get_account(const SqliteStorage& storage, const std::string& company_id,
                                               const std::string& id) {
  std::optional<core::LedgerAccount> account;
  query(*storage.acquire(), kSelectAccount, [&](const Row& row) { account = storage::row_to_ledger_account(row); },
        company_id, id);
  return account;
}

core::PaginatedResult<core::LedgerAccount> list_accounts(const SqliteStorage& storage, const std::string& company_id,
                                                         const AccountFilter& filter, const core::ListParams& params) {
  storage::Conditions where;
  where.add("company_id = ?", company_id);
  // The wildcards at both ends find the text anywhere, and a % or _ in the search itself works as
  // a wildcard too. The brackets hold the OR together beside the other conditions.
  if (filter.search) where.add("(id LIKE ? OR description LIKE ?)", "%" + *filter.search + "%");
  if (filter.account_type) where.add("account_type = ?", core::to_string(*filter.account_type));
  if (filter.category) where.add("category = ?", *filter.category);

  const storage::PageQuery query{"SELECT *", "FROM ledger_accounts", sort_column(params.sort_by), "id",
                                 params.sort_dir == "desc"};
  return storage::page_of<core::LedgerAccount>(*storage.acquire(), query, where, params,
                                               storage::row_to_ledger_account);
}

void create_account(const SqliteStorage& storage, const core::LedgerAccount& account) {
  create_account(storage, account, core::to_string(account.account_type));
}

void create_account(const SqliteStorage& storage, const core::LedgerAccount& account, std::string_view account_type) {
  // Stores account_type as given; the type in the record is not looked at here.
  execute(*storage.acquire(), kInsertAccount, account.company_id, account.id, account.description, account_type,
          account.category, account.rgs_code);
}

void set_account_lead(const SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const AccountLead& lead) {
  // All three columns are written each time, so the caller passes the whole lead and not just the
  // part that changed.
  execute(*storage.acquire(), kSetAccountLead, company_id, id, lead.code, lead.description, lead.reference);
}

void update_account(const SqliteStorage& storage, const core::LedgerAccount& account) {
  // The id picks the row and cannot be renamed here; without a match nothing changes and no error
  // is raised.
  execute(*storage.acquire(), kUpdateAccount, account.company_id, account.id, account.description,
          core::to_string(account.account_type), account.category, account.rgs_code);
}

void delete_account(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Count and delete under one write lock, so a line booked in between cannot be missed.
  storage::with_transaction(storage, nullptr, [&](Connection& conn) {
    const std::int64_t count = query_int(conn, kCountAccountLines, company_id, id);
    if (count > 0) {
      // Unposted lines count too, as the query has no condition on posting. The throw leaves the
      // callback before the DELETE.
      throw core::DomainError::validation("Cannot delete account '" + id + "': " + std::to_string(count) +
                                          " transaction lines reference it");
    }
    execute(conn, kDeleteAccount, company_id, id);
  });
}

bool account_exists(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  return query_int(*storage.acquire(), kCountAccount, company_id, id) > 0;
}

core::AccountBalance account_balance(const SqliteStorage& storage, const std::string& company_id,
                                     const std::string& account_id, std::int32_t fiscal_year,
                                     std::optional<std::uint8_t> up_to_period) {
  // Read first, so that an unknown account is NotFound and not a balance without postings; its
  // description and type also fill the result.
  const std::optional<core::LedgerAccount> account = get_account(storage, company_id, account_id);
  if (!account) throw core::DomainError::not_found("LedgerAccount", account_id);

  // The kept totals where they hold the figure, else the lines summed exactly in the program:
  // SQL would add the amount texts as floating point.
  storage::KeptTotalsQuery kept_query;
  kept_query.fiscal_years = {fiscal_year};
  if (up_to_period) kept_query.last_period = *up_to_period;
  kept_query.accounts = std::vector<std::string>{account_id};
  PooledConnection conn = storage.acquire();
  std::optional<std::vector<AccountTotals>> kept = kept_account_totals(*conn, company_id, kept_query);
  std::vector<AccountTotals> totals;
  core::AccountBalance balance;
  try {
    const auto add = [&](const Row& row) { add_lines(row, totals); };
    if (kept) {
      totals = std::move(*kept);
    } else if (up_to_period) {
      query(*conn, kAccountLinesToPeriod, add, company_id, fiscal_year, account_id, static_cast<int>(*up_to_period));
    } else {
      query(*conn, kAccountLines, add, company_id, fiscal_year, account_id);
    }
    // One account was asked for, so its entry is the first. Without posted lines the list is empty
    // and the figures keep their defaults.
    if (!totals.empty()) {
      balance.debit = totals.front().debit;
      balance.credit = totals.front().credit;
    }
    // Debit less credit whatever the account type: 100 debit and 250 credit give -150. It stands
    // inside the try because the subtraction can overflow as well.
    balance.balance = balance.debit - balance.credit;
  } catch (const core::DecimalOverflow&) {
    throw_range("account '" + account_id + "'");
  }
  balance.account_id = account_id;
  balance.description = account->description;
  balance.account_type = account->account_type;
  return balance;
}

std::vector<AccountTotals> year_totals(const SqliteStorage& storage, const std::string& company_id,
                                       std::int32_t fiscal_year) {
  return year_totals(*storage.acquire(), company_id, fiscal_year);
}

// Reads on the caller's connection, so what its open transaction has written counts as well.
std::vector<AccountTotals> year_totals(Connection& conn, const std::string& company_id, std::int32_t fiscal_year) {
  storage::KeptTotalsQuery kept_query;
  kept_query.fiscal_years = {fiscal_year};
  // No account or period is set, so the query covers the whole year. The move is spelled out
  // because *kept is not itself a local variable and would be copied.
  if (auto kept = kept_account_totals(conn, company_id, kept_query)) return std::move(*kept);
  std::vector<AccountTotals> totals;
  try {
    query(conn, kYearLines, [&](const Row& row) { add_lines(row, totals); }, company_id, fiscal_year);
  } catch (const core::DecimalOverflow&) {
    // add_lines opens the entry before adding to it, so the last one names the account; the test
    // keeps back() off an empty list.
    throw_range("account '" + (totals.empty() ? std::string() : totals.back().account_id) + "'");
  }
  return totals;
}

core::PaginatedResult<Entry> list_entries(const SqliteStorage& storage, const std::string& company_id,
                                          const std::string& account_id, std::int32_t fiscal_year,
                                          const core::ListParams& params) {
  core::PaginatedResult<Entry> result;
  result.page = params.page;
  result.per_page = params.per_page;
  // The page first, then the kept count, in one state of the books.
  PooledConnection conn = storage.acquire();
  // Declared after conn, so it is destroyed first, while the connection is still held. Without it,
  // a booking made between the two reads could make the total disagree with the page.
  const storage::Savepoint snapshot(*conn);
  query(*conn, kEntriesPage, [&](const Row& row) { result.items.push_back(row_to_entry(row)); }, company_id,
        account_id, fiscal_year, params.per_page, storage::page_offset(params));
  // Counts the lines of the whole year, not of the page. An account without kept totals gives 0
  // through IFNULL; whether the account exists is not checked.
  result.total = static_cast<std::uint64_t>(query_int(*conn, kEntriesCount, company_id, account_id, fiscal_year));
  return result;
}

// kBalanceLines goes in as the common beginning of its three longer texts, which are not listed
// themselves.
storage::NamedStatements ledger_store_statements() {
  return {{"kCountAccountLines", kCountAccountLines}, {"kBalanceLines", kBalanceLines}, {"kEntriesPage", kEntriesPage}};
}

}  // namespace brevanto::ledger
