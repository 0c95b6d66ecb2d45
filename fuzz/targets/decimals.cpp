// Decimals as they come in: the stored and wire forms, and the arithmetic the books do with
// them. The input is two texts split at the first line feed.

#include <optional>
#include <string>

#include "core/decimal.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"

using namespace brevanto;
using core::Decimal;

namespace {

// Returns the value that either parser accepts, or nothing when both refuse. Only a text the
// stored form accepts is held to the round trip; one that only the wire form takes is returned
// without it.
std::optional<Decimal> read_decimal(std::string_view text) {
  std::optional<Decimal> stored = Decimal::try_parse(text);
  std::optional<Decimal> wire = Decimal::parse_wire(text);
  Decimal::parse_wire_rounded(text);
  if (stored) {
    fuzz::require(wire && *wire == *stored, "a stored decimal reads the same on the wire");
    const std::string written = stored->to_string();
    const std::optional<Decimal> again = Decimal::try_parse(written);
    // The second text is compared too, since equal values alone would not show that the writing is
    // stable.
    fuzz::require(again && *again == *stored && again->to_string() == written, "a decimal reads back as written");
  }
  return stored ? stored : wire;
}

template <class F>
void may_overflow(F&& f) {
  try {
    f();
  } catch (const core::DecimalOverflow&) {
  } catch (const core::DivisionByZero&) {
  }
}

}  // namespace

BREVANTO_FUZZ_TARGET(decimals) {
  const std::size_t split = input.find('\n');
  const std::optional<Decimal> a = read_decimal(input.substr(0, split));
  // Without a line feed the whole input has been read as one decimal; stopping here also keeps
  // split + 1 from wrapping to 0.
  if (split == std::string_view::npos || !a) return;
  const std::optional<Decimal> b = read_decimal(input.substr(split + 1));
  if (!b) return;
  const std::optional<Decimal> sum = Decimal::checked_add(*a, *b);
  // Two empty results compare equal, so a sum that overflows must do so in both orders.
  fuzz::require(sum == Decimal::checked_add(*b, *a), "a + b == b + a");
  const std::optional<Decimal> product = Decimal::checked_mul(*a, *b);
  fuzz::require(product == Decimal::checked_mul(*b, *a), "a * b == b * a");
  fuzz::require(Decimal::checked_add(*a, Decimal(0)) == *a, "a + 0 == a");
  may_overflow([&] { static_cast<void>(*a / *b); });
  may_overflow([&] { a->round_dp(2); });
  may_overflow([&] { a->round_dp_half_up(2); });
  may_overflow([&] { a->with_scale(b->scale()); });
  // These calls stand outside may_overflow, so an exception from them ends the input as a crash.
  a->trunc_dp(2);
  a->normalized();
  a->to_double();
  a->to_int64();
}
