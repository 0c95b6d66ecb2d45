#pragma once
// The HubSpot CRM, with a private-app access token. Its test checks the token (GET
// /account-info/v3/details); its sync reads every company of the account through the CRM
// objects API, 100 a page, and makes each a relation through upsert_crm_relation (source
// "hubspot"). An empty or missing property keeps the relation's value; a HubSpot sync never
// changes a relation's e-mail address.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/crm/relations.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kHubSpotApi = "https://api.hubapi.com";

// The fixed API address, or the allowed mock_base_url (any text replaces it).
ProviderBase hubspot_base_url(const nlohmann::ordered_json& config);

// The relation of one company; nothing when its "id" is no text or it has no text
// "properties"."name".
std::optional<CrmRelation> hubspot_relation(const nlohmann::ordered_json& company);

class HubSpotProvider final : public IntegrationProvider {
 public:
  explicit HubSpotProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(15))) : limits_(limits) {}

  std::string_view id() const override { return "hubspot"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override { return "https://developers.hubspot.com/docs/api/crm/companies"; }
  std::vector<FieldSpec> credential_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
