#include "ledger/store.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/money.h"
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
using storage::Statement;

constexpr std::string_view kSelectAccount = "SELECT * FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

// Each filter has a 0/1 switch, so one condition text serves every combination.
constexpr std::string_view kListCondition =
    "company_id = ?1 AND (?2 = 0 OR id LIKE ?3 OR description LIKE ?3) AND (?4 = 0 OR account_type = ?5) "
    "AND (?6 = 0 OR category = ?7)";

const std::string kListCount = std::string("SELECT COUNT(*) FROM ledger_accounts WHERE ") + std::string(kListCondition);
const std::string kListPage = std::string("SELECT * FROM ledger_accounts WHERE ") + std::string(kListCondition);

constexpr std::string_view kInsertAccount =
    "INSERT INTO ledger_accounts (company_id, id, description, account_type, category, rgs_code) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

constexpr std::string_view kUpdateAccount =
    "UPDATE ledger_accounts SET description = ?3, account_type = ?4, category = ?5, rgs_code = ?6, "
    "updated_at = datetime('now') WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kCountAccountLines =
    "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND account_id = ?2";

constexpr std::string_view kDeleteAccount = "DELETE FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kCountAccount = "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

// Posted lines of the account in the year, in the base currency where a line has one.
constexpr std::string_view kBalanceLines =
    "SELECT COALESCE(tl.base_amount, tl.amount), tl.debit_credit FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = ?1 AND tl.account_id = ?2 AND t.fiscal_year = ?3 AND t.is_posted = 1 "
    "AND (?4 = 0 OR t.period_number <= ?5)";

// The ledger card: posted lines of the account in the year, with their transaction's header.
constexpr std::string_view kEntriesFromWhere =
    " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = ?1 AND tl.account_id = ?2 AND t.fiscal_year = ?3 AND t.is_posted = 1";

const std::string kEntriesPage = "SELECT tl.transaction_id, tl.line_nr, t.journal_id, t.date AS tx_date, "
                                 "t.description AS tx_desc, tl.description, tl.amount, tl.debit_credit, "
                                 "tl.relation_id, tl.doc_ref" + std::string(kEntriesFromWhere) +
                                 " ORDER BY t.date, t.id, tl.line_nr LIMIT ?4 OFFSET ?5";

const std::string kEntriesCount = "SELECT COUNT(*)" + std::string(kEntriesFromWhere);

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
  entry.date = row.text("tx_date");
  entry.tx_description = row.text("tx_desc");
  entry.description = row.text("description");
  entry.amount = row.text("amount");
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
  const std::string pattern = filter.search ? "%" + *filter.search + "%" : std::string("%");
  const std::string type = filter.account_type ? core::to_string(*filter.account_type) : "%";
  const auto bind_condition = [&](Statement& st) {
    st.bind_all(company_id, filter.search.has_value(), pattern, filter.account_type.has_value(), type,
                filter.category.has_value(), filter.category.value_or(""));
  };

  core::PaginatedResult<core::LedgerAccount> result;
  result.page = params.page;
  result.per_page = params.per_page;

  PooledConnection conn = storage.acquire();
  {
    Statement count = conn->prepare(kListCount);
    bind_condition(count);
    if (count.step()) result.total = static_cast<std::uint64_t>(count.row().integer_at(0));
  }
  Statement page =
      conn->prepare(kListPage + storage::page_clause(sort_column(params.sort_by), params.sort_dir == "desc", 8));
  bind_condition(page);
  page.bind(8, params.per_page).bind(9, storage::page_offset(params));
  while (page.step()) result.items.push_back(storage::row_to_ledger_account(page.row()));
  return result;
}

void create_account(const SqliteStorage& storage, const core::LedgerAccount& account) {
  execute(*storage.acquire(), kInsertAccount, account.company_id, account.id, account.description,
          core::to_string(account.account_type), account.category, account.rgs_code);
}

void update_account(const SqliteStorage& storage, const core::LedgerAccount& account) {
  execute(*storage.acquire(), kUpdateAccount, account.company_id, account.id, account.description,
          core::to_string(account.account_type), account.category, account.rgs_code);
}

void delete_account(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Count and delete under one write lock, so a line booked in between cannot be missed.
  storage::with_transaction(storage, nullptr, [&](Connection& conn) {
    const std::int64_t count = query_int(conn, kCountAccountLines, company_id, id);
    if (count > 0) {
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
  const std::optional<core::LedgerAccount> account = get_account(storage, company_id, account_id);
  if (!account) throw core::DomainError::not_found("LedgerAccount", account_id);

  // Summed exactly in the program: SQL would add the amount texts as floating point.
  std::vector<std::pair<std::string, std::string>> lines;  // (side, amount)
  query(
      *storage.acquire(), kBalanceLines,
      [&](const Row& row) { lines.emplace_back(row.text_at(1).value_or(""), row.text_at(0).value_or("")); },
      company_id, account_id, fiscal_year, up_to_period.has_value(), static_cast<int>(up_to_period.value_or(0)));
  core::AccountBalance balance;
  balance.account_id = account_id;
  balance.description = account->description;
  balance.account_type = account->account_type;
  try {
    std::tie(balance.debit, balance.credit) = core::sum_debit_credit(lines);
    balance.balance = balance.debit - balance.credit;
  } catch (const core::DecimalOverflow&) {
    throw core::DomainError::internal("The totals of account '" + account_id +
                                      "' exceed the range of exact decimal numbers");
  }
  return balance;
}

core::PaginatedResult<Entry> list_entries(const SqliteStorage& storage, const std::string& company_id,
                                          const std::string& account_id, std::int32_t fiscal_year,
                                          const core::ListParams& params) {
  core::PaginatedResult<Entry> result;
  result.page = params.page;
  result.per_page = params.per_page;
  // The page first, then the count, on one connection.
  PooledConnection conn = storage.acquire();
  query(*conn, kEntriesPage, [&](const Row& row) { result.items.push_back(row_to_entry(row)); }, company_id,
        account_id, fiscal_year, params.per_page, storage::page_offset(params));
  result.total = static_cast<std::uint64_t>(query_int(*conn, kEntriesCount, company_id, account_id, fiscal_year));
  return result;
}

}  // namespace brevanto::ledger
