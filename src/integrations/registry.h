#pragma once
// The provider registry: one shared client object per provider id, filled once at start-up
// and read-only afterwards, so handlers and loops read it from any thread without a lock.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevanto::integrations {

// One outside service's client. Implementations hold no state between calls.
class IntegrationProvider {
 public:
  virtual ~IntegrationProvider() = default;
  // Lower-case ASCII; the registry key and the `provider` column of integrations.
  virtual std::string_view id() const = 0;
};

struct Registry {
  std::unordered_map<std::string, std::shared_ptr<const IntegrationProvider>> providers;
};

// The registry with every built-in provider, in registration order.
Registry build_registry();
// Adds a provider under its id; a second provider under the same id replaces the first,
// with a warning.
void registry_register(Registry& registry, std::shared_ptr<const IntegrationProvider> provider);
// Exact, case-sensitive lookup; throws IntegrationError UnknownProvider with the id as given.
std::shared_ptr<const IntegrationProvider> registry_get(const Registry& registry, std::string_view id);
// The registered ids in ascending byte order.
std::vector<std::string> provider_ids(const Registry& registry);

}  // namespace brevanto::integrations
