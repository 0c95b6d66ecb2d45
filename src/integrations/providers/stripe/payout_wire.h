#pragma once
// The payouts of a Stripe account, read page by page from the list's `data` array. The
// sync keeps the element itself as JSON text for the draft's payload_json; amount,
// arrival date and currency are read from there, not here.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brevanto::stripe {

struct StripePayout {
  std::string id;
  std::string status;                // "unknown" when the element has no text status
  std::string statement_descriptor;  // "" when the element has no text descriptor
  std::string payload_json;          // the element as compact JSON, members in received order

  friend bool operator==(const StripePayout&, const StripePayout&) = default;
};

// Nothing, without a message, for an element that is no object or has no text "id".
std::optional<StripePayout> read_stripe_payout(const nlohmann::ordered_json& element);

struct StripePayoutPage {
  std::vector<StripePayout> payouts;  // in the order of `data`, skipped elements left out
  // The id of the last payout when `has_more` is the literal true and a payout was kept.
  std::optional<std::string> next_cursor;

  friend bool operator==(const StripePayoutPage&, const StripePayoutPage&) = default;
};

// A page without a `data` array holds no payouts.
StripePayoutPage read_stripe_payout_page(const nlohmann::ordered_json& page);

}  // namespace brevanto::stripe
