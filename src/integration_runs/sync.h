#pragma once
// The sync run of one stored integration, the selection of the due ones, and the round of the
// integrations loop.
//
// A run that reaches the provider always ends the same way: the provider's sync, the
// integration's last-sync columns, one run row, for a scheduled run one audit row, and for a
// successful sync the auto-confirm pass over the integration's pending drafts. Stored errors
// are message keys ("error.integrations.network"); the detail goes only to the log.
// The credentials are decrypted for the provider call only and never leave memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/context.h"
#include "integrations/store.h"

namespace brevanto::integration_runs {

inline constexpr std::string_view kTriggerScheduled = "scheduled";
inline constexpr std::string_view kTriggerManual = "manual";

// One sync run of the company's integration. Returns the provider's outcome, or throws its
// IntegrationError once the run is recorded. Throws before the provider, writing nothing:
// NotFound (no such integration in the company), Config "integration disabled",
// UnknownProvider, and the credentials' NotFound, Crypto or Storage.
integrations::SyncOutcome sync_integration(const integrations::IntegrationsContext& context,
                                           const std::string& integration_id, const std::string& company_id,
                                           std::string_view trigger);

// Books the integration's pending drafts that its auto_confirm_mode allows ("green_only":
// confidence "high"; "always": "high", "medium" or "low"; else none) into its sync journal.
// Returns how many were booked; a draft that fails is logged and left; never throws.
std::int64_t auto_confirm_drafts(const storage::SqliteStorage& storage, const std::string& integration_id,
                                 const std::string& company_id);

// The enabled integrations of every company that are due by the clock: never synced, a
// last_sync_at that is no timestamp, or at least sync_interval_minutes whole minutes since it.
// A row that does not read (a broken config_json) is logged with its id and skipped, so it
// never holds up the others. Throws IntegrationError Storage when the listing fails.
std::vector<integrations::Integration> list_due(const storage::SqliteStorage& storage);

// One round of the integrations loop: every due integration synced in turn with the trigger
// "scheduled", each failure logged and passed over. Nothing without registered providers.
void run_integrations_round(const integrations::IntegrationsContext& context);

}  // namespace brevanto::integration_runs
