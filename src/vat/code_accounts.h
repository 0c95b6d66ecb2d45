#pragma once
// The accounts a VAT code names must be in the company's chart, as a booking's must: the VAT
// the code books would otherwise go onto an account no report shows.

#include <string>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::vat {

// Refuses a code whose to_pay_account_id or to_claim_account_id the company's chart lacks:
// Validation "error.vat.account_missing|field=to_pay_account_id&account_id=15020", the first
// missing one in that order. An absent account is no account to check.
void require_code_accounts(const storage::SqliteStorage& storage, const core::VatCode& code);

// The accounts that hold VAT to pay and VAT to claim together: the to-pay account of one of the
// company's codes that is the to-claim account of one (the same or another), in byte order.
// The return reads the VAT owed (box 5a) and the input VAT (5b) apart; such an account gives
// either box a net figure.
std::vector<std::string> accounts_to_pay_and_to_claim(const storage::SqliteStorage& storage,
                                                      const std::string& company_id);

}  // namespace brevanto::vat
