#pragma once
// The entries proposed from a bridge statement: the correction of the opening balance (dated
// 1 January) and the year-end adjustments (31 December), one line per account with an amount,
// each closed on its counter account ("sluitpost") when it does not balance. Nothing is booked.

#include <cstdint>
#include <string>
#include <string_view>

#include "bank/brugstaat/model.h"

namespace brevanto::brugstaat {

// Never fails: amounts that are absent or zero give no line, a column without lines gives no
// entry. The warnings are the detection's, then one per entry that did not balance.
Proposal build_brugstaat_proposal(const BrugstaatDetection& detection, const ProposalConfig& config);

// The defaults of absent settings, as build_brugstaat_proposal applies them.
inline constexpr std::string_view kDefaultJournal = "MEMO";
inline constexpr std::string_view kDefaultCounterCorrectie = "99997";
inline constexpr std::string_view kDefaultCounterVjp = "99998";
std::string default_date_correctie(std::int32_t fiscal_year);  // "2023-01-01"
std::string default_date_vjp(std::int32_t fiscal_year);        // "2023-12-31"

}  // namespace brevanto::brugstaat
