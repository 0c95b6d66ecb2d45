#pragma once
// The Tink bank connection. The consent start sends the browser to the Tink Link page
// (tink_link_url); the bank's redirect brings a code, which the callback exchanges for an
// access token (exchange_tink_code). The sync reads the transactions of the consent's account
// with that token, 100 a page, and stages them as bank lines. The test only checks that both
// credentials are present: Tink is not asked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/psd2/staging.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kTinkApi = "https://api.tink.com";
inline constexpr std::string_view kTinkLink = "https://link.tink.com/1.0";

struct TinkClient {
  std::string api_base;
  std::string link_base;
  std::string client_id;
  std::string client_secret;
  bool fixed_base = true;  // the service's own addresses (https only)
  net::AddressCheck address_check = net::AddressCheck::PublicOnly;  // the context's
};

// client_id, then client_secret (InvalidCredentials "<member> missing"); mock_base_url, where
// the installation allows it, replaces both addresses.
TinkClient parse_tink_credentials(const SyncContext& context);

// The Tink Link address; the four values percent-encoded.
std::string tink_link_url(const TinkClient& client, std::string_view state, std::string_view redirect_uri,
                          std::string_view market);

// The access token for an authorisation code.
std::string exchange_tink_code(const TinkClient& client, const std::string& code, const std::string& redirect_uri,
                               const ProviderLimits& limits);

// One element of "transactions"; nothing without a text id or a text unscaled amount that
// reads as a 64-bit integer (or when the amount does not fit the decimal type).
std::optional<Psd2Transaction> parse_tink_transaction(const nlohmann::ordered_json& element);
Psd2Page tink_transactions_page(const nlohmann::ordered_json& answer);

class TinkProvider final : public IntegrationProvider {
 public:
  explicit TinkProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(15))) : limits_(limits) {}

  std::string_view id() const override { return "tink"; }
  std::string_view api_version() const override { return "v1+data/v2"; }
  std::string_view docs_url() const override { return "https://console.tink.com/"; }
  std::vector<FieldSpec> credential_fields() const override;
  bool supports_sandbox() const override { return true; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
