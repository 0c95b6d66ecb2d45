#pragma once
// The key figures of a company over all its booked lines, without any filter on year, period
// or posting state: a scenario's beside its parent's show what the scenario's bookings did.

#include <cstdint>
#include <string>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::scenarios {

struct CompareTotals {
  std::string company_id;
  std::string name;
  core::Decimal net_result;         // credit minus debit on profit-and-loss accounts
  core::Decimal total_assets;       // the positive balances of balance-sheet accounts
  core::Decimal total_liabilities;  // the negative ones, as a positive amount
  std::int64_t transaction_count = 0;
};

// Lines count at their base-currency amount where they have one; an amount that does not
// read counts as 0, a line on an account without a row counts nowhere. Balances are per
// account, debit minus everything else. A failing count gives 0; a failing line query throws
// Storage.
CompareTotals company_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& name);

}  // namespace brevanto::scenarios
