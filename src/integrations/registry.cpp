/*
 * Keeps one shared, constant provider object per id and looks it up by that id. Start-up builds
 * the registry by passing each built-in provider through registry_register, which takes the key
 * from the object itself; afterwards the lookups only read. Registration order decides which
 * provider stays when two share an id, but the unordered map does not remember it.
 */
#include "integrations/registry.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "integrations/error.h"
#include "integrations/log.h"
#include "integrations/providers/employes/provider.h"
#include "integrations/providers/hubspot/provider.h"
#include "integrations/providers/loket/provider.h"
#include "integrations/providers/mollie/provider.h"
#include "integrations/providers/nmbrs/provider.h"
#include "integrations/providers/pipedrive/provider.h"
#include "integrations/providers/shopify/provider.h"
#include "integrations/providers/stripe/provider.h"
#include "integrations/providers/tink/provider.h"
#include "integrations/providers/woocommerce/provider.h"
#include "integrations/providers/yapily/provider.h"

namespace brevanto::integrations {

// The eleven built-in providers, in the order the catalogue lists them.
Registry build_registry() {
  Registry registry;
  registry_register(registry, std::make_shared<providers::MollieProvider>());
  registry_register(registry, std::make_shared<providers::StripeProvider>());
  registry_register(registry, std::make_shared<providers::PipedriveProvider>());
  registry_register(registry, std::make_shared<providers::HubSpotProvider>());
  registry_register(registry, std::make_shared<providers::TinkProvider>());
  registry_register(registry, std::make_shared<providers::YapilyProvider>());
  registry_register(registry, std::make_shared<providers::WooCommerceProvider>());
  registry_register(registry, std::make_shared<providers::ShopifyProvider>());
  registry_register(registry, std::make_shared<providers::LoketProvider>());
  registry_register(registry, std::make_shared<providers::EmployesProvider>());
  registry_register(registry, std::make_shared<providers::NmbrsProvider>());
  return registry;
}

// The provider must not be null, since its id is read straight away. The id is copied into an
// owned string before the pointer is moved into the map.
void registry_register(Registry& registry, std::shared_ptr<const IntegrationProvider> provider) {
  std::string id(provider->id());
  auto [it, inserted] = registry.providers.insert_or_assign(id, std::move(provider));
  if (!inserted) log()->warn("provider '{}' werd twee keer geregistreerd in de Registry", it->first);
}

// Throws instead of returning null, so callers need no check. The returned pointer shares
// ownership: the provider stays alive for its holder even if the entry is replaced.
std::shared_ptr<const IntegrationProvider> registry_get(const Registry& registry, std::string_view id) {
  auto it = registry.providers.find(std::string(id));
  if (it == registry.providers.end()) throw IntegrationError::unknown_provider(std::string(id));
  return it->second;
}

std::vector<std::string> provider_ids(const Registry& registry) {
  std::vector<std::string> ids;
  ids.reserve(registry.providers.size());
  for (const auto& entry : registry.providers) ids.push_back(entry.first);
  // The map's iteration order is unspecified, so without the sort the list could differ between
  // builds.
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace brevanto::integrations
