#pragma once
// A new account in the chart of accounts, as a user adds it.

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ledger {

// Refuses an id or description that is empty or only white space (Validation "Account ID
// cannot be empty" / "Account description cannot be empty"), then stores the account exactly
// as received, untrimmed. An id the company already has fails on the primary key.
void add_account(const storage::SqliteStorage& storage, const core::LedgerAccount& account);

}  // namespace brevanto::ledger
