#pragma once
// The provider interface and the registry: one shared client object per provider id, filled
// once at start-up and read-only afterwards, so handlers and loops read it from any thread
// without a lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/crypto.h"
#include "net/address.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations {

// One input of a provider's credential or configuration form.
enum class FieldKind { Text, Password, Url, Email, Select, Account };
struct SelectOption {
  std::string value;
  std::string label_key;
};
struct FieldSpec {
  std::string id;  // the member name in the credentials or configuration object
  std::string label_key;
  std::optional<std::string> help_key;
  FieldKind kind = FieldKind::Text;
  std::vector<SelectOption> options;  // Select only
  bool required = false;
  std::optional<std::string> placeholder;
};

// What test and sync receive, all borrowed from the caller for the call. The credentials are
// the decrypted ones: they live only in memory, for this call.
struct SyncContext {
  const storage::SqliteStorage& storage;
  const std::string& integration_id;
  const std::string& company_id;  // every row a provider writes carries it
  const nlohmann::ordered_json& config;
  const nlohmann::ordered_json& credentials;
  const std::optional<std::string>& last_cursor;  // absent on the first sync
  bool sandbox = false;
  // For providers that keep secrets of their own in their rows (the bank tokens of a PSD2
  // consent): sealed and opened under this key. Absent, such secrets cannot be read.
  const MasterKey* master_key = nullptr;
  // Where the provider's requests may connect: the installation's outbound_address_check
  // (integrations/outbound.h), which the framework reads for every call.
  net::AddressCheck address_check = net::AddressCheck::PublicOnly;
};

// What a successful sync reports.
struct SyncOutcome {
  std::uint64_t events_processed = 0;  // rows written; 0 makes the run "no_changes"
  std::uint64_t events_skipped = 0;    // rows that were already stored
  std::optional<std::string> new_cursor;
  std::optional<std::string> note;  // a message key explaining an empty result

  friend bool operator==(const SyncOutcome&, const SyncOutcome&) = default;
};

// One outside service's client. Implementations hold no state between calls, so one object
// serves any number of simultaneous calls. test and sync throw IntegrationError and never
// change the context; sync writes the provider's own rows (drafts with INSERT OR IGNORE,
// bank lines, relations), never the run history or the last-sync columns.
class IntegrationProvider {
 public:
  virtual ~IntegrationProvider() = default;
  // Lower-case ASCII; the registry key and the `provider` column of integrations.
  virtual std::string_view id() const = 0;
  virtual std::string label_key() const { return "integrations.provider." + std::string(id()); }
  virtual std::string description_key() const { return label_key() + ".description"; }
  virtual std::string_view api_version() const = 0;
  virtual std::string_view docs_url() const = 0;
  virtual std::vector<FieldSpec> credential_fields() const = 0;
  virtual std::vector<FieldSpec> config_fields() const { return {}; }
  virtual bool supports_sandbox() const = 0;
  virtual void test(const SyncContext& context) const = 0;
  virtual SyncOutcome sync(const SyncContext& context) const = 0;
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
