#pragma once
// The accounts a VAT code names must be in the company's chart, as a booking's must: the VAT
// the code books would otherwise go onto an account no report shows.

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::vat {

// Refuses a code whose to_pay_account_id or to_claim_account_id the company's chart lacks:
// Validation "error.vat.account_missing|field=to_pay_account_id&account_id=15020", the first
// missing one in that order. An absent account is no account to check.
void require_code_accounts(const storage::SqliteStorage& storage, const core::VatCode& code);

}  // namespace brevanto::vat
