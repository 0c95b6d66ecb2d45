/*
 * Turns a page of the charge list into StripeCharge values, each built on what provider_row
 * accepts, and derives the position of the following page from the last one kept.
 */
#include "integrations/providers/stripe/charge_wire.h"

#include <nlohmann/json.hpp>

#include "integrations/providers/stripe/row_helpers.h"

namespace brevanto::stripe {

std::optional<StripeCharge> read_stripe_charge(const nlohmann::ordered_json& element) {
  auto row = provider_row(element);
  if (!row) return std::nullopt;
  return StripeCharge{std::move(row->id), std::move(row->status), std::move(row->json)};
}

StripeChargePage read_stripe_charges_page(const nlohmann::ordered_json& page) {
  StripeChargePage out;
  if (!page.is_object()) return out;
  if (auto data = page.find("data"); data != page.end() && data->is_array()) {
    for (const auto& element : *data) {
      if (auto charge = read_stripe_charge(element)) out.charges.push_back(std::move(*charge));
    }
  }
  auto has_more = page.find("has_more");
  // The type is tested before get<bool>, which throws on other types, and emptiness before back(),
  // which needs an element.
  if (has_more != page.end() && has_more->is_boolean() && has_more->get<bool>() && !out.charges.empty()) {
    out.next_cursor = out.charges.back().id;
  }
  return out;
}

}  // namespace brevanto::stripe
