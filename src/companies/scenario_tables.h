#pragma once
// What a scenario (a what-if copy of a company) takes of its source, whether it is made from
// the live company or restored from a backup.

#include <array>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace brevanto::companies {

// Copied in this order, rows that others refer to first. Only these names ever reach the copy
// statements.
// clang-format off
inline constexpr std::array<std::string_view, 15> SCENARIO_TABLES{
    "settings",       "ledger_accounts", "journals",           "fiscal_years",           "fiscal_periods",
    "vat_codes",      "ob_rubriek_mapping", "relations",       "relation_bank_accounts", "transactions",
    "transaction_lines", "budgets",      "annual_report_texts", "margin_period_totals",   "sequences"};
// clang-format on

// "%Y%m%d_%H%M%S" in UTC: the moment in a scenario's id.
std::string scenario_id_stamp(core::Timestamp t);

}  // namespace brevanto::companies
