#pragma once
// The chart of accounts of a company, the balance of one account over a fiscal year and its
// ledger card. Every call is scoped to one company and throws core::DomainError; a "get" of a
// missing account returns std::nullopt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "ledger/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ledger {

std::optional<core::LedgerAccount> get_account(const storage::SqliteStorage& storage, const std::string& company_id,
                                               const std::string& id);

// A page of accounts, sorted by "id" (the default), "account_type" or "description"; the
// total counts every account the filter lets through.
core::PaginatedResult<core::LedgerAccount> list_accounts(const storage::SqliteStorage& storage,
                                                         const std::string& company_id, const AccountFilter& filter,
                                                         const core::ListParams& params);

// Stores the account as given; an id the company already has fails on the primary key.
void create_account(const storage::SqliteStorage& storage, const core::LedgerAccount& account);
// The same with the type as an outside document names it, in place of the record's: the
// table's check refuses any type but "Balance" and "ProfitLoss".
void create_account(const storage::SqliteStorage& storage, const core::LedgerAccount& account,
                    std::string_view account_type);
// Stores the account's lead; the account's other members stay. An unknown id changes nothing.
void set_account_lead(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const AccountLead& lead);
// Replaces every member of the account (an absent category clears it); an unknown id changes
// nothing and is no error.
void update_account(const storage::SqliteStorage& storage, const core::LedgerAccount& account);
// Refused with Validation "Cannot delete account '<id>': <n> transaction lines reference it"
// while lines of the company use the account; an unknown id deletes nothing.
void delete_account(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);
bool account_exists(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

// Debit and credit totals of the posted lines over the fiscal year (up to and including the
// period when one is given), in the base currency where a line has one. NotFound for an
// unknown account; Internal when a total leaves the range of exact decimals.
core::AccountBalance account_balance(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& account_id, std::int32_t fiscal_year,
                                     std::optional<std::uint8_t> up_to_period);

// The debit and credit totals of one account, as account_balance sums them.
struct AccountTotals {
  std::string account_id;
  core::Decimal debit;
  core::Decimal credit;
};

// The totals of every account with posted lines in the fiscal year, in account id order, in
// one pass over the balance index. Internal when a total leaves the range of exact decimals.
std::vector<AccountTotals> year_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                                       std::int32_t fiscal_year);
// The same on the caller's connection, inside its transaction when it holds one.
std::vector<AccountTotals> year_totals(storage::Connection& conn, const std::string& company_id,
                                       std::int32_t fiscal_year);

// The ledger card: a page of the posted lines on the account in the fiscal year, in booking
// order (date, transaction, line), and the count of them all. An unknown account has none.
// The sort members of the params are not used.
core::PaginatedResult<Entry> list_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const std::string& account_id, std::int32_t fiscal_year,
                                          const core::ListParams& params);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements ledger_store_statements();

}  // namespace brevanto::ledger
