#pragma once
// The Stripe payment provider. Its test checks the secret key's kind against the sandbox flag,
// then against the service (GET /balance); its sync stores the account's charges and paid
// payouts as integration events:
//   charge "succeeded"   a draft: matched to an open invoice, with its booking proposal
//   charge, other status an event row only (no draft)
//   payout "paid"        a transfer draft once its bank line is imported (found by the
//                        statement descriptor), until then "settlement_pending_bank"; other
//                        payouts wait for a later sync
// At the end of a sync, and on a match-payouts request, the waiting payouts are tried again.
//
// The service lists charges newest first: "starting_after" pages toward older charges,
// "ending_before" toward newer ones. The first sync reads every charge from the newest down;
// later syncs read only what lies above the cursor, page by page up to the newest. The cursor
// is the newest charge seen, or, while a charge seen is still "pending", the charge just below
// the oldest such one, so that the next sync reads it again and sees it succeed or fail.
// Payouts are read in full each time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/provider_config_wire.h"
#include "integrations/providers/client.h"
#include "integrations/providers/payments/settlements.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kStripeApi = "https://api.stripe.com/v1";

// Test keys (secret or restricted) on sandbox integrations, live keys on the others: Config
// (Dutch) when they cross, InvalidCredentials for a key of neither kind. Never quotes the key.
void check_stripe_key_mode(std::string_view key, bool sandbox);

// An amount in the currency's minor units as the service gives it: whole units for the
// zero-decimal currencies (JPY 1050 is 1050), hundredths for every other (EUR 1050 is 10.50).
// The currency's case does not count.
core::Decimal stripe_minor_to_decimal(std::int64_t amount, std::string_view currency);

// The UTC calendar date ("%Y-%m-%d") of a time in seconds since 1970; nothing outside the
// calendar's years.
std::optional<std::string> stripe_utc_date(std::int64_t seconds);

// What a payout (as the service sent it) tells for its transfer: the statement descriptor as
// the reference the bank line carries, the amount in its currency ("eur" when it has none),
// and its arrival date as an RFC 3339 UTC time ("" when it has none).
SettlementFacts stripe_payout_facts(const nlohmann::ordered_json& payout);

inline constexpr PayoutKind kStripePayouts{"payout.paid", "Stripe", "Stripe payout ", &stripe_payout_facts};

// The integration's payouts waiting for their bank line, completed where it is found now; see
// match_pending_payouts.
std::int64_t match_stripe_payouts(const storage::SqliteStorage& storage, const std::string& integration_id,
                                  const std::string& company_id, const StripePayoutConfig& config);

class StripeProvider final : public IntegrationProvider {
 public:
  explicit StripeProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(15))) : limits_(limits) {}

  std::string_view id() const override { return "stripe"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override { return "https://docs.stripe.com/api/charges/list"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return true; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
