#pragma once
// The Loket payroll provider. Its test checks the API key (GET /me); its sync fetches one
// month's totals of the configured salary administration
// (GET /salaryadministrations/<id>/monthly-totals?year=2025&month=03) and stores the month as a
// payroll draft. A 404 means the month is not there yet: it is asked for again next time.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kLoketApi = "https://api.loket.nl/v2";

// The configuration's non-empty mock_base_url where the installation allows it, else the
// service's own address.
ProviderBase loket_base_url(const nlohmann::ordered_json& config);

class LoketProvider final : public IntegrationProvider {
 public:
  explicit LoketProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(20))) : limits_(limits) {}

  std::string_view id() const override { return "loket"; }
  std::string_view api_version() const override { return "v2-modelled"; }
  std::string_view docs_url() const override { return "https://developer.loket.nl/"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
