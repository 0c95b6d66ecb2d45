#pragma once
// Amounts as Dutch decimal text, the way the trial balance of the accountant bundle shows them.

#include <string>

#include "core/decimal.h"

namespace brevanto::exports {

// Exactly two decimals after a comma, further digits cut off (never rounded), no thousands
// separator; a negative value keeps its "-" even when only zeros remain (-0.004 gives "-0,00").
std::string format_nl_decimal(const core::Decimal& value);

}  // namespace brevanto::exports
