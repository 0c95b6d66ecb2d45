/*
 * Runs provider syncs and records how each went. run_integrations_round takes the due integrations
 * from list_due and hands them one by one to sync_integration, which holds a provider's
 * IntegrationError or DomainError back until the bookkeeping statements have been tried, then
 * throws it. Only a successful sync goes on to auto_confirm_drafts, which books through
 * confirm_integration_event. Nothing is kept in memory between rounds: the next one reads the
 * last-sync columns, the cursor and the draft states from the database again.
 */
#include "integration_runs/sync.h"

#include <spdlog/spdlog.h>

#include <chrono>

#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/uuid.h"
#include "integration_runs/confirm.h"
#include "integrations/error.h"
#include "integrations/log.h"
#include "integrations/outbound.h"
#include "integrations/provider_config_wire.h"

namespace brevanto::integration_runs {
namespace {

using integrations::Integration;
using integrations::IntegrationError;
using integrations::storage_failure;

// Leaves last_cursor alone, so the next run starts from the last successful one. last_sync_at
// moves on a failure too: a failing integration waits out its interval before it is due again.
constexpr std::string_view kUpdateFailed =
    "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=?3 WHERE id=?4";
constexpr std::string_view kUpdateWithCursor =
    "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=NULL, last_cursor=?3 WHERE id=?4";
// For a sync that gives no new cursor: the stored one stays, where binding an empty value to the
// statement above would lose it.
constexpr std::string_view kUpdateSynced =
    "UPDATE integrations SET last_sync_at=?1, last_sync_status=?2, last_sync_error=NULL WHERE id=?3";
constexpr std::string_view kInsertRun =
    "INSERT INTO integration_runs (id, integration_id, company_id, started_at, finished_at, status, "
    "events_processed, error, trigger) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kInsertAudit =
    "INSERT INTO audit_log (company_id, action, entity_type, entity_id, details) "
    "VALUES (?1, ?2, 'integration', ?3, ?4)";
constexpr std::string_view kAutoConfirmSettings =
    "SELECT config_json, sync_journal_id FROM integrations WHERE id = ?1 AND company_id = ?2";
constexpr std::string_view kPendingDrafts =
    "SELECT id, match_confidence FROM integration_events "
    "WHERE integration_id = ?1 AND company_id = ?2 AND match_status = 'pending_review'";
constexpr std::string_view kEnabledIntegrations =
    "SELECT id, company_id, provider, name, enabled, sandbox, config_json, sync_journal_id, sync_interval_minutes, "
    "last_sync_at, last_sync_status, last_sync_error, last_cursor, created_at, updated_at "
    "FROM integrations WHERE enabled = 1";

std::shared_ptr<spdlog::logger> loop_log() { return core::module_logger("brevanto"); }

std::string timestamp() { return core::format_rfc3339_utc(core::now()); }

// The bookkeeping statements of a run stand alone: one that fails (a company deleted
// meanwhile) does not keep the run from its later steps or change its result, but is logged.
template <class... Args>
void run_statement(const storage::SqliteStorage& storage, std::string_view sql, const Args&... args) {
  try {
    storage::execute(*storage.acquire(), sql, args...);
  } catch (const core::DomainError& e) {
    loop_log()->warn("integration run: bookkeeping statement failed: {}", e.what());
  }
}

// A draft without a confidence, or with a word other than the three below, qualifies under no
// mode, not even Always.
bool qualifies(integrations::AutoConfirmMode mode, const std::optional<std::string>& confidence) {
  if (!confidence) return false;
  switch (mode) {
    case integrations::AutoConfirmMode::GreenOnly:
      return *confidence == "high";
    case integrations::AutoConfirmMode::Always:
      return *confidence == "high" || *confidence == "medium" || *confidence == "low";
    case integrations::AutoConfirmMode::Never:
      break;
  }
  return false;
}

// RFC 3339 with "T", "t" or a blank between date and time.
std::optional<core::Timestamp> read_sync_time(std::string text) {
  // Index 10 is the place right after a ten-character date: "YYYY-MM-DD hh:mm:ssZ" becomes
  // "YYYY-MM-DDThh:mm:ssZ". The size test keeps a shorter text from being indexed past its end.
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return core::parse_rfc3339(text);
}

bool is_due(const Integration& integration, core::Timestamp now) {
  if (!integration.last_sync_at) return true;
  const std::optional<core::Timestamp> last = read_sync_time(*integration.last_sync_at);
  // A run that reaches the provider writes a fresh last_sync_at over the unreadable one, after
  // which the interval counts again.
  if (!last) return true;
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
  // Integer division drops the started minute: with an interval of 15, 899 seconds give 14 and the
  // integration waits, 900 give 15 and it is due. A last_sync_at ahead of the clock gives zero or
  // less, so a positive interval waits.
  return seconds / 60 >= integration.sync_interval_minutes;
}

}  // namespace

integrations::SyncOutcome sync_integration(const integrations::IntegrationsContext& context,
                                           const std::string& integration_id, const std::string& company_id,
                                           std::string_view trigger) {
  const std::optional<Integration> found = integrations::get_integration(context.storage, integration_id, company_id);
  if (!found) throw IntegrationError::not_found(integration_id);
  const Integration& integration = *found;
  if (!integration.enabled) throw IntegrationError::config("integration disabled");
  const auto provider = integrations::registry_get(*context.registry, integration.provider);
  // A throw from here or above leaves last_sync_at as it was, so an enabled integration whose
  // credentials cannot be loaded stays due and is tried again in the next round.
  const json::FreeValue credentials = integrations::load_credentials(context, integration.id);

  const std::string started_at = timestamp();
  // The try below fills exactly one of these two. An exception of another type passes through at
  // once, and the run is then not recorded.
  std::optional<integrations::SyncOutcome> outcome;
  std::optional<IntegrationError> failure;
  try {
    outcome = provider->sync({context.storage, integration.id, company_id, integration.config, credentials,
                              integration.last_cursor, integration.sandbox, &context.master_key,
                              integrations::outbound_address_check(context.storage)});
  } catch (const IntegrationError& e) {
    failure = e;
  } catch (const core::DomainError& e) {
    failure = storage_failure(e);
  }
  // Taken after the provider has returned, so the interval to the next sync counts from the end of
  // this one.
  const std::string synced_at = timestamp();

  std::string status = "error";
  std::optional<std::string> error_key;
  std::uint64_t events = 0;
  if (failure) {
    error_key = failure->message_key();
    integrations::log()->error("sync {} ({}) failed: {}", integration.id, integration.provider, failure->what());
    run_statement(context.storage, kUpdateFailed, synced_at, status, *error_key, integration.id);
  } else {
    events = outcome->events_processed;
    // No events is still a success: the stored error is cleared and the auto-confirm pass below
    // runs, which can book drafts left from earlier runs.
    status = events == 0 ? "no_changes" : "ok";
    if (outcome->new_cursor) {
      run_statement(context.storage, kUpdateWithCursor, synced_at, status, *outcome->new_cursor, integration.id);
    } else {
      run_statement(context.storage, kUpdateSynced, synced_at, status, integration.id);
    }
  }
  run_statement(context.storage, kInsertRun, core::new_uuid(), integration.id, company_id, started_at, timestamp(),
                status, events, error_key, trigger);
  if (trigger == kTriggerScheduled) {
    // A failed run gives, for example, "outcome=error, events=0,
    // error=error.integrations.network".
    std::string details = "outcome=" + status + ", events=" + std::to_string(events);
    if (error_key) details += ", error=" + *error_key;
    run_statement(context.storage, kInsertAudit, company_id, "integration.sync", integration.id, details);
  }
  // Thrown only after the recording, and before the auto-confirm pass: after a failed sync, older
  // pending drafts wait as well.
  if (failure) throw *failure;
  auto_confirm_drafts(context.storage, integration.id, company_id);
  return *outcome;
}

std::int64_t auto_confirm_drafts(const storage::SqliteStorage& storage, const std::string& integration_id,
                                 const std::string& company_id) {
  struct Pending {
    std::string id;
    std::optional<std::string> confidence;
  };
  integrations::AutoConfirmMode mode = integrations::AutoConfirmMode::Never;
  std::vector<Pending> drafts;
  try {
    // Held for the two reads only: the connection goes out of scope before the loop, in which each
    // confirmation opens a transaction of its own.
    auto conn = storage.acquire();
    bool has_journal = false;
    storage::query(
        *conn, kAutoConfirmSettings,
        [&](const storage::Row& row) {
          has_journal = !row.is_null("sync_journal_id");
          mode = integrations::effective_auto_confirm_mode(row.text("config_json"));
        },
        integration_id, company_id);
    // The confirmations below name no journal, so without a sync journal each of them would be
    // refused.
    if (!has_journal || mode == integrations::AutoConfirmMode::Never) return 0;
    // All candidates are collected before the first is booked, because booking changes
    // match_status, the column this query selects on.
    storage::query(
        *conn, kPendingDrafts,
        [&](const storage::Row& row) { drafts.push_back({row.text("id"), row.opt_text("match_confidence")}); },
        integration_id, company_id);
  } catch (const core::DomainError&) {
    return 0;  // nothing read, nothing booked; the next run tries again
  }

  std::int64_t booked = 0;
  for (const Pending& draft : drafts) {
    if (!qualifies(mode, draft.confidence)) continue;
    try {
      // A draft that someone confirmed after the query above is no longer pending; the call then
      // throws, and the draft is logged and not counted.
      confirm_integration_event(storage, draft.id, company_id, std::nullopt, /*auto_confirm=*/true);
      ++booked;
    } catch (const IntegrationError& e) {
      integrations::log()->warn("auto-confirm: draft {} for integration {} failed: {}", draft.id, integration_id,
                                e.what());
    }
  }
  if (booked > 0) integrations::log()->info("auto-confirmed {} drafts for integration {}", booked, integration_id);
  return booked;
}

std::vector<Integration> list_due(const storage::SqliteStorage& storage) {
  std::vector<Integration> due;
  try {
    auto conn = storage.acquire();
    // Read once, so that all rows are measured against the same moment.
    const core::Timestamp now = core::now();
    storage::query(*conn, kEnabledIntegrations, [&](const storage::Row& row) {
      try {
        Integration integration = Integration::from_row(row);
        if (is_due(integration, now)) due.push_back(std::move(integration));
      } catch (const IntegrationError& e) {
        // One broken row must not stop the scheduled syncs of every other company.
        integrations::log()->warn("list_due: integration {} skipped: {}", row.opt_text("id").value_or(""), e.what());
      }
    });
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  return due;
}

void run_integrations_round(const integrations::IntegrationsContext& context) {
  // sync_integration dereferences the registry, so a null one has to end the round here.
  if (!context.registry || context.registry->providers.empty()) return;
  std::vector<Integration> due;
  try {
    due = list_due(context.storage);
  } catch (const IntegrationError& e) {
    loop_log()->warn("integrations_loop: list_due failed: {}", e.what());
    return;
  }
  if (!due.empty()) loop_log()->info("integrations_loop: {} integratie(s) due voor sync", due.size());
  for (const Integration& integration : due) {
    try {
      // Only the ids are passed on: sync_integration reads the row again, so an integration
      // disabled or deleted since the listing is refused instead of synced from this copy.
      sync_integration(context, integration.id, integration.company_id, kTriggerScheduled);
    } catch (const std::exception& e) {
      loop_log()->warn("integrations_loop: sync {} ({}) failed: {}", integration.id, integration.provider, e.what());
    }
  }
}

}  // namespace brevanto::integration_runs
