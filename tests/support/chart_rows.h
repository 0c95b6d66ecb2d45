#pragma once
// The chart a test books onto. Every road that books refuses a journal or an account the
// company does not have, so a test makes the ones its bookings name.

#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// Ledger accounts of the company (described by their id; "ProfitLoss" for ids from "4000" on
// in text order, else "Balance") and journals (type "Memorial"); ones that exist are kept.
void add_chart(const storage::SqliteStorage& storage, const std::string& company_id,
               const std::vector<std::string>& accounts, const std::vector<std::string>& journals = {});

}  // namespace brevanto::testing
