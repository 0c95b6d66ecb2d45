/*
 * Keeps the storage object it is given by value and hands an account lookup straight on to it,
 * adding no check.
 */
#include "ledger/service.h"

#include <utility>

namespace brevanto::ledger {

LedgerService::LedgerService(storage::SqliteStorage storage) : storage_(std::move(storage)) {}

std::optional<core::LedgerAccount> LedgerService::get_account(const std::string& company_id,
                                                              const std::string& account_id) const {
  return storage_.get_ledger_account(company_id, account_id);
}

}  // namespace brevanto::ledger
