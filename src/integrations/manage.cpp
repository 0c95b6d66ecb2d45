/*
 * Creates, updates, deletes and tests the stored integrations of a company. Creating and updating
 * follow one path: check or merge the input, turn configuration and credentials into their stored
 * form, write one statement, then read the row back and return that. Credentials are sealed under
 * the context's master key before they reach a statement. Updating, deleting and testing look a
 * row up by id and company together, so another company's integration is reported as not found.
 */
#include "integrations/manage.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/uuid.h"
#include "integrations/catalog.h"
#include "integrations/outbound.h"

namespace brevanto::integrations {
namespace {

// Twelve columns take ten parameters: enabled is fixed at 1, and ?10 serves both timestamps, so a
// new row has equal created_at and updated_at.
constexpr std::string_view kInsert =
    "INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, credentials_encrypted, config_json, "
    "sync_journal_id, sync_interval_minutes, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8, ?9, ?10, ?10)";
constexpr std::string_view kUpdateWithCredentials =
    "UPDATE integrations SET name=?1, enabled=?2, sandbox=?3, credentials_encrypted=?4, config_json=?5, "
    "sync_journal_id=?6, sync_interval_minutes=?7, updated_at=?8 WHERE id=?9 AND company_id=?10";
// Without the credentials column every parameter after ?3 has a number one lower than in the
// statement above, so the two calls bind their values in different orders.
constexpr std::string_view kUpdateKeepingCredentials =
    "UPDATE integrations SET name=?1, enabled=?2, sandbox=?3, config_json=?4, sync_journal_id=?5, "
    "sync_interval_minutes=?6, updated_at=?7 WHERE id=?8 AND company_id=?9";
constexpr std::string_view kDelete = "DELETE FROM integrations WHERE id=?1 AND company_id=?2";

// Creating accepts 5 and refuses 4. The error text there spells out the number itself and has to
// change along with this one.
constexpr std::int64_t kMinSyncInterval = 5;

// Compact JSON text; what names the value in the error ("credentials", "config").
std::string json_text(const FreeValue& value, const char* what) {
  // The dump throws when a string in the value is not valid UTF-8; the caller then gets a Config
  // error that says which value was at fault.
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    throw IntegrationError::config(std::string(what) + " JSON: " + e.what());
  }
}

std::string now_text() { return core::format_rfc3339_utc(core::now()); }

// The credentials as a sealed blob: the plaintext exists only inside this call.
Bytes sealed_credentials(const IntegrationsContext& context, const FreeValue& credentials) {
  return encrypt_credentials(context.master_key, json_text(credentials, "credentials"));
}

storage::Blob blob(const Bytes& bytes) {
  // Only a view: the bytes must outlive the statement that binds them, which is why callers keep
  // the sealed value in a local variable.
  return {std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
}

}  // namespace

Integration create_integration(const IntegrationsContext& context, const std::string& company_id,
                               const IntegrationCreatePayload& payload) {
  const std::optional<CatalogEntry> entry = find_catalog_entry(payload.provider);
  if (!entry) throw IntegrationError::unknown_provider(payload.provider);
  if (entry->status == CatalogStatus::ComingSoon) {
    throw IntegrationError::config("provider not yet available (status=coming_soon)");
  }
  // The returned provider is not used; the call stands as a check, because the catalog is kept
  // apart from the registry and an entry there does not prove that a provider is registered.
  registry_get(*context.registry, payload.provider);
  if (payload.sync_interval_minutes < kMinSyncInterval) throw IntegrationError::config("sync_interval_minutes < 5");

  const std::string id = core::new_uuid();
  const std::string now = now_text();
  // Both values are converted before the insert, so a failure in either leaves no row behind.
  const Bytes sealed = sealed_credentials(context, payload.credentials);
  const std::string config = json_text(payload.config, "config");
  write_statement(context.storage, kInsert, id, company_id, payload.provider, payload.name, payload.sandbox,
                  blob(sealed), config, payload.sync_journal_id, payload.sync_interval_minutes, now);
  std::optional<Integration> stored = get_integration_by_id(context.storage, id);
  if (!stored) throw IntegrationError::storage("created row vanished");
  return std::move(*stored);
}

Integration update_integration(const IntegrationsContext& context, const std::string& id,
                               const std::string& company_id, const IntegrationUpdate& update) {
  std::optional<Integration> found = get_integration(context.storage, id, company_id);
  if (!found) throw IntegrationError::not_found(id);
  const Integration& old = *found;
  const std::string name = update.name.value_or(old.name);
  const bool enabled = update.enabled.value_or(old.enabled);
  const bool sandbox = update.sandbox.value_or(old.sandbox);
  // An absent journal and one given as null differ here: absent keeps the old journal, null
  // removes it. The other fields have no such empty state, so value_or is enough for them.
  const std::optional<std::string> journal =
      update.sync_journal_id.given ? update.sync_journal_id.value : old.sync_journal_id;
  const std::int64_t interval = update.sync_interval_minutes.value_or(old.sync_interval_minutes);
  const std::string now = now_text();
  const std::string config = json_text(update.config.value_or(old.config), "config");
  // Without new credentials the stored blob is neither opened nor sealed again, so an integration
  // can be renamed even when its credentials no longer open.
  if (update.credentials) {
    const Bytes sealed = sealed_credentials(context, *update.credentials);
    write_statement(context.storage, kUpdateWithCredentials, name, enabled, sandbox, blob(sealed), config, journal,
                    interval, now, id, company_id);
  } else {
    write_statement(context.storage, kUpdateKeepingCredentials, name, enabled, sandbox, config, journal, interval, now,
                    id, company_id);
  }
  std::optional<Integration> stored = get_integration_by_id(context.storage, id);
  // The write's row count is not looked at; a row deleted since the first read shows up here as
  // not found.
  if (!stored) throw IntegrationError::not_found(id);
  return std::move(*stored);
}

void delete_integration(const storage::SqliteStorage& storage, const std::string& id, const std::string& company_id) {
  // No affected row means an unknown id or another company's integration, and the caller cannot
  // tell which.
  if (write_statement(storage, kDelete, id, company_id) == 0) throw IntegrationError::not_found(id);
}

void test_integration(const IntegrationsContext& context, const std::string& id, const std::string& company_id) {
  const std::optional<Integration> found = get_integration(context.storage, id, company_id);
  if (!found) throw IntegrationError::not_found(id);
  const auto provider = registry_get(*context.registry, found->provider);
  // Takes no company, so it must come after the lookup that ties the id to this one.
  const FreeValue credentials = load_credentials(context, found->id);
  try {
    provider->test({context.storage, found->id, company_id, found->config, credentials, found->last_cursor,
                    found->sandbox, &context.master_key, outbound_address_check(context.storage)});
  } catch (const core::DomainError& e) {
    // Only DomainError is translated. An IntegrationError from the provider is no DomainError and
    // passes through with its own kind.
    throw storage_failure(e);
  }
}

}  // namespace brevanto::integrations
