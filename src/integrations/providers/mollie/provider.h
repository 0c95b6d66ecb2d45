#pragma once
// The Mollie payment provider. Its test checks the API key against the service (GET /methods);
// its sync stores the account's payments and paid-out settlements as integration events:
//   payment "paid" / "authorized"  a draft: matched to an open invoice, with its booking proposal
//   payment in another status      an event row only (no draft)
//   settlement "paidout"           a transfer draft once its bank line is imported, until then
//                                  "settlement_pending_bank"; other settlements wait for a later sync
// One payment gets one proposal: a payment seen "authorized" and later "paid" has two event
// rows, but only the first carries a draft, so it is never booked twice.
//
// The service lists payments newest first, and "from" pages toward older ones. The cursor is
// the oldest payment seen that may still change ("open", "pending", "authorized"), else the
// newest payment seen; the next sync reads from the newest page down to that payment
// (inclusive), so it sees every new payment and every payment that was paid since.
// Settlements are read in full each time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/stripe/row_helpers.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kMollieApi = "https://api.mollie.com/v2";

// Test keys on sandbox integrations, live keys on the others: Config (Dutch) when they cross,
// InvalidCredentials for a key of neither kind.
void check_mollie_key(std::string_view api_key, bool sandbox);

// The value of the first "from=" pair of a next-page address, as it stands.
std::optional<std::string> next_from_value(std::string_view href);

struct MolliePage {
  std::vector<stripe::ProviderRow> rows;  // the embedded list's elements with a text "id", in order
  std::optional<std::string> next_from;
};
// list: "payments" or "settlements".
MolliePage mollie_page(const nlohmann::ordered_json& answer, std::string_view list);

class MollieProvider final : public IntegrationProvider {
 public:
  explicit MollieProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(15))) : limits_(limits) {}

  std::string_view id() const override { return "mollie"; }
  std::string_view api_version() const override { return "v2"; }
  std::string_view docs_url() const override { return "https://docs.mollie.com/reference/list-payments"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return true; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
