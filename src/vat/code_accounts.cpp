/*
 * Checks the accounts that VAT codes name, both reading through the storage and changing nothing.
 * One function vets a single code against the ledger and throws at the first missing account; the
 * other compares the accounts of all the company's codes with each other.
 */
#include "vat/code_accounts.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "ledger/store.h"
#include "vat/store.h"

namespace brevanto::vat {

void require_code_accounts(const storage::SqliteStorage& storage, const core::VatCode& code) {
  // Holds pointers so that the optionals are not copied. The array order decides which account is
  // reported when both are missing.
  const std::pair<std::string_view, const std::optional<std::string>*> named[] = {
      {"to_pay_account_id", &code.to_pay_account_id}, {"to_claim_account_id", &code.to_claim_account_id}};
  for (const auto& [field, account] : named) {
    // One star gives the optional, two give the account id.
    if (!*account || ledger::account_exists(storage, code.company_id, **account)) continue;
    throw core::DomainError::validation("error.vat.account_missing|field=" + std::string(field) +
                                        "&account_id=" + **account);
  }
}

std::vector<std::string> accounts_to_pay_and_to_claim(const storage::SqliteStorage& storage,
                                                      const std::string& company_id) {
  // Sets because set_intersection needs sorted input, and because several codes may name the same
  // account. To-pay {1520, 1530} and to-claim {1530, 1540} give {1530}.
  std::set<std::string> to_pay;
  std::set<std::string> to_claim;
  for (const core::VatCode& code : list_codes(storage, company_id)) {
    if (code.to_pay_account_id) to_pay.insert(*code.to_pay_account_id);
    if (code.to_claim_account_id) to_claim.insert(*code.to_claim_account_id);
  }
  std::vector<std::string> both;
  std::set_intersection(to_pay.begin(), to_pay.end(), to_claim.begin(), to_claim.end(), std::back_inserter(both));
  return both;
}

}  // namespace brevanto::vat
