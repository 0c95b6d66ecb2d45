#pragma once
// Stored integrations (one row of `integrations` per connection of a company to an outside
// service) and their run history (`integration_runs`). The record never holds the
// credentials: only load_credentials reads the encrypted blob, and its plaintext lives in the
// memory of the operation that asked for it.
//
// Every read throws IntegrationError: Storage with the database's message, Config when the
// stored config_json is no JSON.
//
// Includes the full JSON library: include this only where integrations are read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "integrations/context.h"
#include "integrations/error.h"
#include "json/free_value.h"
#include "storage/sqlite.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations {

struct Integration {
  std::string id;
  std::string company_id;
  std::string provider;
  std::string name;
  bool enabled = true;
  bool sandbox = false;
  json::FreeValue config;  // the parsed config_json
  std::optional<std::string> sync_journal_id;
  std::int64_t sync_interval_minutes = 15;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_sync_status;
  std::optional<std::string> last_sync_error;  // a message key, never a detail
  std::optional<std::string> last_cursor;
  std::string created_at;
  std::string updated_at;

  // One row holding the columns of integrations under their names, the credentials apart.
  // Config "config_json parse: ..." when the configuration is no JSON; Storage when a column
  // is missing or of another type.
  static Integration from_row(const storage::Row& row);
};

// The integration with that id in that company; none for an unknown id or one of another
// company alike.
std::optional<Integration> get_integration(const storage::SqliteStorage& storage, const std::string& id,
                                           const std::string& company_id);
// The company's integrations by provider, then name.
std::vector<Integration> list_integrations(const storage::SqliteStorage& storage, const std::string& company_id);

// Without the company filter: only for reading back a row the caller has just written for its
// own company.
std::optional<Integration> get_integration_by_id(const storage::SqliteStorage& storage, const std::string& id);

// The decrypted credentials of the integration (load it for the request's company first: this
// filters on the id alone). NotFound without a row; Crypto when the blob does not open
// (IntegrationError::credentials_unreadable: they must be entered again) or its plaintext is no
// JSON ("credentials JSON parse: ...").
json::FreeValue load_credentials(const IntegrationsContext& context, const std::string& integration_id);

// One row of the run history.
struct IntegrationRun {
  std::string id;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::string status;  // "ok", "no_changes" or "error"
  std::int64_t events_processed = 0;
  std::optional<std::string> error;  // the message key of a failed run
  std::string trigger;               // "scheduled" or "manual"
};

// The integration's newest runs first, at most limit of them.
std::vector<IntegrationRun> list_integration_runs(const storage::SqliteStorage& storage,
                                                  const std::string& integration_id, std::int64_t limit);

// A database failure as the integration code reports it: Storage with the database's message.
IntegrationError storage_failure(const core::DomainError& error);

// Runs one statement on a connection of its own and answers how many rows it changed; a
// database failure is thrown as storage_failure.
template <class... Args>
std::int64_t write_statement(const storage::SqliteStorage& storage, std::string_view sql, const Args&... args) {
  try {
    auto conn = storage.acquire();
    storage::execute(*conn, sql, args...);
    return conn->changes();
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
}

}  // namespace brevanto::integrations
