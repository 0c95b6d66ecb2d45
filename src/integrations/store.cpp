/*
 * Reads integrations, their credentials and their run history from SQLite, and reports storage
 * errors as IntegrationError. The single and list reads share one row mapping,
 * Integration::from_row, which finds columns by name. Credentials take a separate path: the sealed
 * value is fetched, decrypted with the context's master key and only then parsed as JSON.
 */
#include "integrations/store.h"

#include "integrations/error.h"

namespace brevanto::integrations {
namespace {

// from_row reads its columns by name, so this column list and the two below must each contain all
// of them. The company is part of the condition: an id that belongs to another company gives no
// row, just like an unknown id.
constexpr std::string_view kGetIntegration =
    "SELECT id, company_id, provider, name, enabled, sandbox, config_json, sync_journal_id, sync_interval_minutes, "
    "last_sync_at, last_sync_status, last_sync_error, last_cursor, created_at, updated_at "
    "FROM integrations WHERE id = ?1 AND company_id = ?2";
// Finds the row whatever its company, so code acting for one company should use the query above.
constexpr std::string_view kGetIntegrationById =
    "SELECT id, company_id, provider, name, enabled, sandbox, config_json, sync_journal_id, sync_interval_minutes, "
    "last_sync_at, last_sync_status, last_sync_error, last_cursor, created_at, updated_at "
    "FROM integrations WHERE id = ?1";
constexpr std::string_view kListIntegrations =
    "SELECT id, company_id, provider, name, enabled, sandbox, config_json, sync_journal_id, sync_interval_minutes, "
    "last_sync_at, last_sync_status, last_sync_error, last_cursor, created_at, updated_at "
    "FROM integrations WHERE company_id = ?1 ORDER BY provider, name";
// Kept out of the other queries, so an Integration never carries the sealed credentials.
constexpr std::string_view kCredentials = "SELECT credentials_encrypted FROM integrations WHERE id = ?1";
// Newest run first. SQLite treats a negative LIMIT as no limit, and 0 returns no runs.
constexpr std::string_view kListRuns =
    "SELECT id, started_at, finished_at, status, events_processed, error, trigger FROM integration_runs "
    "WHERE integration_id = ?1 ORDER BY started_at DESC LIMIT ?2";

// The arguments are bound in the order given, so they must follow ?1, ?2 in the SQL. No row gives
// nothing rather than an error.
template <class... Args>
std::optional<Integration> read_one(const storage::SqliteStorage& storage, std::string_view sql,
                                    const Args&... args) {
  std::optional<Integration> found;
  try {
    auto conn = storage.acquire();
    storage::Statement st = conn->prepare(sql);
    st.bind_all(args...);
    // The row is converted here, while the statement and connection are still in scope.
    if (st.step()) found = Integration::from_row(st.row());
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  return found;
}

}  // namespace

// Prefers the error's own text and uses its display form only when that text is empty.
IntegrationError storage_failure(const core::DomainError& error) {
  return IntegrationError::storage(error.text().empty() ? error.display() : error.text());
}

// The configuration has its own try block so that malformed JSON becomes a Config error, while a
// column that cannot be read becomes a storage error.
Integration Integration::from_row(const storage::Row& row) {
  Integration out;
  try {
    out.config = json::FreeValue::parse(row.text("config_json"));
  } catch (const nlohmann::json::exception& e) {
    throw IntegrationError::config(std::string("config_json parse: ") + e.what());
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  try {
    out.id = row.text("id");
    out.company_id = row.text("company_id");
    out.provider = row.text("provider");
    out.name = row.text("name");
    // SQLite has no separate boolean type; any non-zero integer counts as true.
    out.enabled = row.integer("enabled") != 0;
    out.sandbox = row.integer("sandbox") != 0;
    out.sync_journal_id = row.opt_text("sync_journal_id");
    out.sync_interval_minutes = row.integer("sync_interval_minutes");
    out.last_sync_at = row.opt_text("last_sync_at");
    out.last_sync_status = row.opt_text("last_sync_status");
    out.last_sync_error = row.opt_text("last_sync_error");
    out.last_cursor = row.opt_text("last_cursor");
    out.created_at = row.text("created_at");
    out.updated_at = row.text("updated_at");
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  return out;
}

std::optional<Integration> get_integration(const storage::SqliteStorage& storage, const std::string& id,
                                           const std::string& company_id) {
  return read_one(storage, kGetIntegration, id, company_id);
}

std::optional<Integration> get_integration_by_id(const storage::SqliteStorage& storage, const std::string& id) {
  return read_one(storage, kGetIntegrationById, id);
}

std::vector<Integration> list_integrations(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<Integration> out;
  try {
    auto conn = storage.acquire();
    // A throw from from_row abandons the whole list, so one row with malformed config_json means
    // no integrations are returned.
    storage::query(*conn, kListIntegrations, [&](const storage::Row& row) { out.push_back(Integration::from_row(row)); },
                   company_id);
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  return out;
}

// Each stage has its own error: not_found without a row, credentials_unreadable when decryption
// fails, and crypto when the decrypted bytes are not JSON.
json::FreeValue load_credentials(const IntegrationsContext& context, const std::string& integration_id) {
  std::optional<std::string> blob;
  try {
    // The connection's scope ends with this block, before the decryption and parsing start.
    auto conn = context.storage.acquire();
    storage::Statement st = conn->prepare(kCredentials);
    st.bind_all(integration_id);
    if (!st.step()) throw IntegrationError::not_found(integration_id);
    blob = st.row().text("credentials_encrypted");
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  // The blob is always set here, because every path through the block above that does not set it
  // throws.
  const Bytes sealed(blob->begin(), blob->end());
  Bytes plain;
  try {
    plain = decrypt_credentials(context.master_key, sealed);
  } catch (const IntegrationError& e) {
    // Wrapped again to add the integration id, which decrypt_credentials is not given; the
    // original detail is kept.
    throw IntegrationError::credentials_unreadable(integration_id, e.detail());
  }
  try {
    return json::FreeValue::parse(plain.begin(), plain.end());
  } catch (const nlohmann::json::exception& e) {
    throw IntegrationError::crypto(std::string("credentials JSON parse: ") + e.what());
  }
}

std::vector<IntegrationRun> list_integration_runs(const storage::SqliteStorage& storage,
                                                  const std::string& integration_id, std::int64_t limit) {
  std::vector<IntegrationRun> runs;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, kListRuns,
        [&](const storage::Row& row) {
          // The values fill IntegrationRun by position, so their order must change together with
          // that type. finished_at and error are read as optional because they may be NULL.
          runs.push_back({row.text("id"), row.text("started_at"), row.opt_text("finished_at"), row.text("status"),
                          row.integer("events_processed"), row.opt_text("error"), row.text("trigger")});
        },
        integration_id, limit);
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  return runs;
}

}  // namespace brevanto::integrations
