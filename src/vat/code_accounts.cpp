#include "vat/code_accounts.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "ledger/store.h"

namespace brevanto::vat {

void require_code_accounts(const storage::SqliteStorage& storage, const core::VatCode& code) {
  const std::pair<std::string_view, const std::optional<std::string>*> named[] = {
      {"to_pay_account_id", &code.to_pay_account_id}, {"to_claim_account_id", &code.to_claim_account_id}};
  for (const auto& [field, account] : named) {
    if (!*account || ledger::account_exists(storage, code.company_id, **account)) continue;
    throw core::DomainError::validation("error.vat.account_missing|field=" + std::string(field) +
                                        "&account_id=" + **account);
  }
}

}  // namespace brevanto::vat
