#pragma once
// The bookings a payment service's events propose. A payment: the money arrives on the
// service's balance account, the fee may be split off, and the other side settles the matched
// invoice on its own debtor account or is revenue. A payout: the money moves from the balance account to the
// bank. Pure functions; they round nothing, and a proposal that lacks an account carries an
// issue key instead of lines, so it cannot be booked.

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "integrations/provider_config_wire.h"
#include "integrations/suggested_booking_wire.h"
#include "integrations/providers/payments/matching.h"

namespace brevanto::integrations::providers {

// A payment as the provider reported it.
struct PaymentFacts {
  std::string id;
  std::string description;
  std::string date_text;  // a date or an RFC 3339 timestamp; may be empty
  core::Decimal amount;   // gross, what the customer paid
  std::optional<core::Decimal> settlement_amount;  // net of the provider's fee, when reported
};

// The first ten bytes of a timestamp ("2024-03-01T12:00:00+01:00" -> "2024-03-01"); a text of
// ten bytes or fewer as it is.
std::string booking_date(std::string_view date_text);

// label: the provider's display name ("Mollie", "Stripe").
SuggestedBooking build_payment_booking(const PaymentFacts& payment, const PaymentMatch& match,
                                       const MollieBookingConfig& config, std::string_view label);

// The Stripe sync passes its payout accounts in the Mollie form.
// detail: what identifies the payout at the bank ("ref " + the settlement's reference).
SuggestedBooking build_payout_booking(const std::string& payout_id, std::string_view detail,
                                      const core::Decimal& amount, std::string_view date_text,
                                      const MollieSettlementConfig& accounts, std::string_view label);

}  // namespace brevanto::integrations::providers
