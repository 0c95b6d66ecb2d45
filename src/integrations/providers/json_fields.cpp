/*
 * Reads single JSON values strictly by type, giving nothing instead of throwing or converting when
 * the type does not fit.
 */
#include "integrations/providers/json_fields.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace brevanto::integrations::providers {

std::optional<std::string> int64_text(const nlohmann::ordered_json& value) {
  // Tested first because is_number_integer is also true for unsigned values: 9223372036854775808,
  // one above the signed maximum, must give nothing here instead of wrapping to a negative number
  // below.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::to_string(n);
  }
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> text_member(const nlohmann::ordered_json& object, std::string_view member) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(member));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace brevanto::integrations::providers
