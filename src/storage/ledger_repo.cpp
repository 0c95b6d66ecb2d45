// The chart of accounts and the balance of one account over a fiscal year.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/money.h"
#include "storage/paging.h"
#include "storage/row_readers.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

constexpr std::string_view kSelectAccount = "SELECT * FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

// Each filter has a 0/1 switch, so one condition text serves every combination.
constexpr std::string_view kListCondition =
    "company_id = ?1 AND (?2 = 0 OR id LIKE ?3 OR description LIKE ?3) AND (?4 = 0 OR account_type = ?5) "
    "AND (?6 = 0 OR category = ?7)";

// The count and the page are built from the same condition, so the total and the rows answer the
// same filter. The page text has no order or limit yet; list_ledger_accounts appends them.
const std::string kListCount = std::string("SELECT COUNT(*) FROM ledger_accounts WHERE ") + std::string(kListCondition);
const std::string kListPage = std::string("SELECT * FROM ledger_accounts WHERE ") + std::string(kListCondition);

constexpr std::string_view kInsertAccount =
    "INSERT INTO ledger_accounts (company_id, id, description, account_type, category, rgs_code) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The parameters stand in the insert's order, with ?1 and ?2 only picking the row. updated_at is
// set by SQLite, in UTC, and not taken from the account passed in.
constexpr std::string_view kUpdateAccount =
    "UPDATE ledger_accounts SET description = ?3, account_type = ?4, category = ?5, rgs_code = ?6, "
    "updated_at = datetime('now') WHERE company_id = ?1 AND id = ?2";

// Counts lines of posted and unposted transactions alike, unlike kBalanceLines, which takes posted
// ones only.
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

// The result is spliced into the SQL text, where a column name cannot be a bound parameter. So the
// request's text is only compared, never passed on: an absent or unknown value sorts by id.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "account_type") return "account_type";
  if (sort_by == "description") return "description";
  return "id";
}

}  // namespace

std::optional<core::LedgerAccount> SqliteStorage::get_ledger_account(const std::string& company_id,
                                                                     const std::string& id) const {
  std::optional<core::LedgerAccount> account;
  query(*acquire(), kSelectAccount, [&](const Row& row) { account = row_to_ledger_account(row); }, company_id, id);
  return account;
}

core::PaginatedResult<core::LedgerAccount> SqliteStorage::list_ledger_accounts(const std::string& company_id,
                                                                              const LedgerAccountFilter& filter,
                                                                              const core::ListParams& params) const {
  // A search for "12" becomes "%12%" and finds an id such as "4120". Without a search the switch
  // ?2 is 0, so the pattern bound here decides nothing.
  const std::string pattern = filter.search ? "%" + *filter.search + "%" : std::string("%");
  // The "%" is a mere filler: ?5 is compared with =, not LIKE, and the switch ?4 is 0 whenever it
  // is bound.
  const std::string type = filter.account_type ? core::to_string(*filter.account_type) : "%";
  // Fills ?1 to ?7 for both statements. The order must follow kListCondition, where each switch
  // comes just before its value.
  const auto bind_condition = [&](Statement& st) {
    st.bind_all(company_id, filter.search.has_value(), pattern, filter.account_type.has_value(), type,
                filter.category.has_value(), filter.category.value_or(""));
  };

  core::PaginatedResult<core::LedgerAccount> result;
  result.page = params.page;
  result.per_page = params.per_page;

  PooledConnection conn = acquire();
  {
    // The inner block ends the count statement before the page is prepared on the same connection.
    Statement count = conn->prepare(kListCount);
    bind_condition(count);
    // The number of all accounts that match the filter, not of those on this page.
    if (count.step()) result.total = static_cast<std::uint64_t>(count.row().integer_at(0));
  }
  // The 8 is the first parameter number free after the condition's seven: ?8 takes the page size
  // and ?9 the offset, bound below. Only the exact text "desc" asks for descending order.
  Statement page = conn->prepare(kListPage + page_clause(sort_column(params.sort_by), params.sort_dir == "desc", 8));
  bind_condition(page);
  page.bind(8, params.per_page).bind(9, page_offset(params));
  while (page.step()) result.items.push_back(row_to_ledger_account(page.row()));
  return result;
}

void SqliteStorage::create_ledger_account(const core::LedgerAccount& account) const {
  execute(*acquire(), kInsertAccount, account.company_id, account.id, account.description,
          core::to_string(account.account_type), account.category, account.rgs_code);
}

void SqliteStorage::update_ledger_account(const core::LedgerAccount& account) const {
  execute(*acquire(), kUpdateAccount, account.company_id, account.id, account.description,
          core::to_string(account.account_type), account.category, account.rgs_code);
}

void SqliteStorage::delete_ledger_account(const std::string& company_id, const std::string& id) const {
  // Count and delete under one write lock, so a line booked in between cannot be missed.
  with_transaction(*this, nullptr, [&](Connection& conn) {
    // Uses the connection handed in, so that the count is made inside the transaction that
    // deletes.
    const std::int64_t count = query_int(conn, kCountAccountLines, company_id, id);
    if (count > 0) {
      // Thrown before the DELETE, so an account with lines stays. With a count of 2 the message
      // ends in "2 transaction lines reference it".
      throw core::DomainError::validation("Cannot delete account '" + id + "': " + std::to_string(count) +
                                          " transaction lines reference it");
    }
    execute(conn, kDeleteAccount, company_id, id);
  });
}

bool SqliteStorage::ledger_account_exists(const std::string& company_id, const std::string& id) const {
  return query_int(*acquire(), kCountAccount, company_id, id) > 0;
}

core::AccountBalance SqliteStorage::account_balance(const std::string& company_id, const std::string& account_id,
                                                    std::int32_t fiscal_year,
                                                    std::optional<std::uint8_t> up_to_period) const {
  // Looked up first, so that an unknown account is reported as not found and not as an account
  // without bookings. The row also supplies the description and type of the result.
  const std::optional<core::LedgerAccount> account = get_ledger_account(company_id, account_id);
  if (!account) throw core::DomainError::not_found("LedgerAccount", account_id);

  // Summed exactly in the program: SQL would add the amount texts as floating point.
  std::vector<std::pair<std::string, std::string>> lines;  // (side, amount)
  // The query yields the amount first and the side second, while the pairs hold the side first,
  // hence column 1 before column 0. The period limit is cumulative: 3 takes every line of the year
  // with a period number up to 3. Without a limit ?4 is 0 and the whole year counts, whatever ?5
  // holds.
  query(
      *acquire(), kBalanceLines,
      [&](const Row& row) { lines.emplace_back(row.text_at(1).value_or(""), row.text_at(0).value_or("")); },
      company_id, account_id, fiscal_year, up_to_period.has_value(), static_cast<int>(up_to_period.value_or(0)));
  core::AccountBalance balance;
  balance.account_id = account_id;
  balance.description = account->description;
  balance.account_type = account->account_type;
  try {
    // Both the sums and the subtraction below stand inside the try, so an overflow in either
    // becomes an error that names the account.
    std::tie(balance.debit, balance.credit) = core::sum_debit_credit(lines);
    // Always debit minus credit, whatever the account type: debits of 100.00 and credits of 250.00
    // give -150.00, so an account with more credits comes out negative.
    balance.balance = balance.debit - balance.credit;
  } catch (const core::DecimalOverflow&) {
    throw core::DomainError::internal("The totals of account '" + account_id +
                                      "' exceed the range of exact decimal numbers");
  }
  return balance;
}

}  // namespace brevanto::storage
