#pragma once
// The Employes payroll provider. Its test checks the API key and the configured company
// (GET /companies/<id>); its sync fetches the totals of the company's pay run of one month
// (GET /companies/<id>/payruns/2025-03/totals) and stores the month as a payroll draft. A 404
// means the pay run is not there yet: it is asked for again next time.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kEmployesApi = "https://connect.employes.nl/v4";

// The configuration's non-empty mock_base_url where the installation allows it, else the
// service's own address.
ProviderBase employes_base_url(const nlohmann::ordered_json& config);

// The configured company, or Config "company_id missing" when it is absent or empty (an
// unreadable configuration has none).
std::string employes_company_id(const nlohmann::ordered_json& config);

class EmployesProvider final : public IntegrationProvider {
 public:
  explicit EmployesProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(20))) : limits_(limits) {}

  std::string_view id() const override { return "employes"; }
  std::string_view api_version() const override { return "v4"; }
  std::string_view docs_url() const override { return "https://developer.employes.nl/"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
