#include "annual_report/fields.h"

#include <algorithm>
#include <string>

#include "core/error.h"

namespace brevanto::annual_report {
namespace {

[[noreturn]] void out_of_range() {
  throw core::DomainError::internal("An amount exceeds the range of exact decimal numbers");
}

// The decimal type rounds a result to fewer decimals when its digits do not fit; here that
// counts as a failure, as does a result too large for any scale.
template <class Op>
core::Decimal exactly(Op op, int scale) {
  core::Decimal result;
  try {
    result = op();
  } catch (const core::DecimalOverflow&) {
    out_of_range();
  }
  if (result.scale() != scale) out_of_range();
  return result;
}

}  // namespace

void parse_decimal_field(std::string_view value, std::string_view field) {
  if (core::Decimal::parse_wire(value)) return;
  throw core::DomainError::validation("Invalid decimal for '" + std::string(field) + "': " + std::string(value));
}

core::Decimal stored_amount(std::string_view text) { return core::Decimal::parse_wire(text).value_or(core::Decimal{}); }

core::Decimal exact_add(const core::Decimal& a, const core::Decimal& b) {
  return exactly([&] { return a + b; }, std::max(a.scale(), b.scale()));
}

core::Decimal exact_sub(const core::Decimal& a, const core::Decimal& b) {
  return exactly([&] { return a - b; }, std::max(a.scale(), b.scale()));
}

core::Decimal exact_mul(const core::Decimal& a, const core::Decimal& b) {
  return exactly([&] { return a * b; }, a.scale() + b.scale());
}

}  // namespace brevanto::annual_report
