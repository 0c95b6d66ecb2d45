/*
 * Cuts the absolute value to two decimals, swaps the point for a comma and puts the sign back:
 * -1234.567 gives "-1234,56".
 */
#include "exports/number_text.h"

#include <algorithm>

namespace brevanto::exports {

std::string format_nl_decimal(const core::Decimal& value) {
  std::string text = value.abs().trunc_dp(2).with_scale(2).to_string();
  std::replace(text.begin(), text.end(), '.', ',');
  return value.is_negative() ? "-" + text : text;
}

}  // namespace brevanto::exports
