#pragma once
// The Yapily bank connection. The consent start asks Yapily for an authorisation request
// (POST /account-auth-requests) and sends the browser to its address; the bank's redirect
// brings the consent token, which the callback keeps. The sync reads the transactions of the
// consent's account with that token in the "consent" header, 100 a page, and stages them as
// bank lines. Every request carries Basic authorisation with the application's credentials.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/psd2/staging.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kYapilyApi = "https://api.yapily.com";

struct YapilyClient {
  std::string base_url;
  std::string application_id;
  std::string application_secret;
  bool fixed_base = true;  // the service's own address (https only)
  net::AddressCheck address_check = net::AddressCheck::PublicOnly;  // the context's
};

// application_id, then application_secret (InvalidCredentials "<member> missing");
// mock_base_url, where the installation allows it, replaces the address.
YapilyClient parse_yapily_credentials(const SyncContext& context);

// "Basic " and the Base64 of "<application_id>:<application_secret>".
std::string yapily_basic_auth(const YapilyClient& client);

// The authorisation request of a consent start: its id and the address the browser must visit.
struct YapilyAuthRequest {
  std::string id;
  std::string authorisation_url;
};
YapilyAuthRequest request_yapily_authorisation(const YapilyClient& client, const std::string& institution_id,
                                               const std::string& callback, const ProviderLimits& limits);

// One element of "data"; nothing without a text id or a usable amount.
std::optional<Psd2Transaction> parse_yapily_transaction(const nlohmann::ordered_json& element);
Psd2Page yapily_transactions_page(const nlohmann::ordered_json& answer);

class YapilyProvider final : public IntegrationProvider {
 public:
  explicit YapilyProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(15))) : limits_(limits) {}

  std::string_view id() const override { return "yapily"; }
  std::string_view api_version() const override { return "v2"; }
  std::string_view docs_url() const override { return "https://console.yapily.com/"; }
  std::vector<FieldSpec> credential_fields() const override;
  bool supports_sandbox() const override { return true; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
