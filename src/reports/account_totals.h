#pragma once
// Per-account totals in one query: the net (debit minus credit, base-currency amount where a
// line has one) of a set of ledger accounts over posted transactions, for reports that would
// otherwise ask for one balance per account.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

using AccountYear = std::pair<std::string, std::int32_t>;

// A key is present only when a line was found for it; an unreadable amount counts as zero
// but still makes its key. An empty account list (not an absent one) gives an empty map
// without a query. Throws DomainError on a database failure.
std::map<AccountYear, core::Decimal> load_net_by_account_year(const storage::SqliteStorage& storage,
                                                              const std::string& company_id,
                                                              const std::vector<std::int32_t>& fiscal_years,
                                                              const std::optional<std::vector<std::string>>& accounts);
std::unordered_map<std::string, core::Decimal> load_net_by_account(
    const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year,
    const std::optional<std::vector<std::string>>& accounts);

// The "text" members that are strings, in order; elements of any other shape are skipped.
std::vector<std::string> collect_text_column(const std::vector<nlohmann::ordered_json>& values);

}  // namespace brevanto::reports
