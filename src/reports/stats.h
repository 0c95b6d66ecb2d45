#pragma once
// A small summary of a company's fiscal year: revenue, expenses and profit over the balances
// of its profit-and-loss accounts, and the received mailbox messages still waiting.

#include <cstdint>
#include <string>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct AdministrationStats {
  std::int32_t fiscal_year = 0;
  core::Decimal revenue;   // the credit balances, as a positive figure
  core::Decimal expenses;  // the debit balances
  core::Decimal profit;    // revenue minus expenses
  std::int64_t unbooked_transactions = 0;  // pending mailbox messages; 0 when they cannot be counted
};

// Every posted line of the year counts, period 0 included; an account's balance goes to one
// side by its sign, whatever its number.
AdministrationStats administration_stats(const storage::SqliteStorage& storage, const std::string& company_id,
                                         std::int32_t fiscal_year);

}  // namespace brevanto::reports
