#include "ledger/add_account.h"

#include "core/error.h"
#include "core/unicode.h"
#include "ledger/store.h"

namespace brevanto::ledger {

void add_account(const storage::SqliteStorage& storage, const core::LedgerAccount& account) {
  // The trimming serves the check only: the account is stored as received.
  if (core::is_blank(account.id)) throw core::DomainError::validation("Account ID cannot be empty");
  if (core::is_blank(account.description)) throw core::DomainError::validation("Account description cannot be empty");
  create_account(storage, account);
}

}  // namespace brevanto::ledger
