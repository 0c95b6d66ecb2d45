#pragma once
// The handlers of the ledger group.

#include <cstdint>

#include "api/router.h"

namespace brevanto::api::ledger_handlers {

Reply list_accounts(RequestContext& ctx);
Reply get_account(RequestContext& ctx);
Reply create_account(RequestContext& ctx);
Reply update_account(RequestContext& ctx);
Reply delete_account(RequestContext& ctx);
Reply get_account_balance(RequestContext& ctx);
Reply list_account_entries(RequestContext& ctx);

// The fiscal year of the balance and the entries when the query names none: a fixed year,
// not the clock's.
inline constexpr std::int32_t kDefaultFiscalYear = 2025;
// Rows of a page of accounts or entries when the query names no per_page.
inline constexpr std::uint32_t kDefaultPerPage = 100;

}  // namespace brevanto::api::ledger_handlers
