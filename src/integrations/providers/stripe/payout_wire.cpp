/*
 * Turns a page of the payout list into StripePayout values, each built on what provider_row
 * accepts plus the descriptor, and derives the following page's position from the last one kept.
 */
#include "integrations/providers/stripe/payout_wire.h"

#include <nlohmann/json.hpp>

#include "integrations/providers/stripe/row_helpers.h"

namespace brevanto::stripe {

std::optional<StripePayout> read_stripe_payout(const nlohmann::ordered_json& element) {
  auto row = provider_row(element);
  if (!row) return std::nullopt;
  // A missing or non-text descriptor doesn't drop the payout; it only leaves this member empty.
  auto descriptor = element.find("statement_descriptor");
  return StripePayout{
      std::move(row->id),
      std::move(row->status),
      descriptor != element.end() && descriptor->is_string() ? descriptor->get<std::string>() : std::string(),
      std::move(row->json),
  };
}

StripePayoutPage read_stripe_payout_page(const nlohmann::ordered_json& page) {
  StripePayoutPage out;
  if (!page.is_object()) return out;
  if (auto data = page.find("data"); data != page.end() && data->is_array()) {
    for (const auto& element : *data) {
      if (auto payout = read_stripe_payout(element)) out.payouts.push_back(std::move(*payout));
    }
  }
  auto has_more = page.find("has_more");
  // A text such as "true" doesn't count as more pages, and back() is reached only when a payout
  // was kept.
  if (has_more != page.end() && has_more->is_boolean() && has_more->get<bool>() && !out.payouts.empty()) {
    out.next_cursor = out.payouts.back().id;
  }
  return out;
}

}  // namespace brevanto::stripe
