#pragma once
// LedgerService: the ledger accounts as the rest of the system asks for them.

#include <optional>
#include <string>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ledger {

class LedgerService {
 public:
  explicit LedgerService(storage::SqliteStorage storage);

  // The account, or nullopt when the company has none with that id; callers decide what
  // absence means.
  std::optional<core::LedgerAccount> get_account(const std::string& company_id, const std::string& account_id) const;

 private:
  storage::SqliteStorage storage_;
};

}  // namespace brevanto::ledger
