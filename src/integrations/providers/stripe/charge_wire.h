#pragma once
// The charges of a Stripe account, read page by page from the list's `data` array. As with
// the payouts, the element is kept whole as JSON text; amounts, currency, description and
// the balance transaction are read from there by the sync.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brevanto::stripe {

struct StripeCharge {
  std::string id;
  std::string status;        // "unknown" when the element has no text status
  std::string payload_json;  // the element as compact JSON, members in received order

  friend bool operator==(const StripeCharge&, const StripeCharge&) = default;
};

// Nothing for an element that is no object or has no text "id".
std::optional<StripeCharge> read_stripe_charge(const nlohmann::ordered_json& element);

struct StripeChargePage {
  std::vector<StripeCharge> charges;  // in the order of `data`, skipped elements left out
  // The id of the last charge when `has_more` is the literal true and a charge was kept.
  std::optional<std::string> next_cursor;

  friend bool operator==(const StripeChargePage&, const StripeChargePage&) = default;
};

// A page without a `data` array holds no charges.
StripeChargePage read_stripe_charges_page(const nlohmann::ordered_json& page);

}  // namespace brevanto::stripe
