#pragma once
// The Pipedrive CRM. Its test checks the API token (GET /users/me); its sync reads every
// organisation of the company account, 500 a page, and makes each a relation through
// upsert_crm_relation (source "pipedrive"). No cursor: every sync reads all organisations.
//
// The token travels in the query of every request, so no error text carries the request's
// address with its query. The account is reached at <company_domain>.pipedrive.com, where the
// company domain must be one domain label: nothing in the configuration can point the token
// at another host.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/crm/relations.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

struct PipedriveSettings {
  std::string api_token;
  ProviderBase base;  // "https://<company_domain>.pipedrive.com/api/v1", or the allowed mock_base_url
};
// InvalidCredentials "api_token missing"; Config "company_domain missing" or
// "company_domain is not a domain label".
PipedriveSettings pipedrive_settings(const nlohmann::ordered_json& config, const nlohmann::ordered_json& credentials);

// The relation of one organisation; nothing when its "id" is no 64-bit integer or its "name"
// no text.
std::optional<CrmRelation> pipedrive_relation(const nlohmann::ordered_json& organisation);

class PipedriveProvider final : public IntegrationProvider {
 public:
  explicit PipedriveProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(15))) : limits_(limits) {}

  std::string_view id() const override { return "pipedrive"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override { return "https://developers.pipedrive.com/docs/api/v1/Organizations"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
