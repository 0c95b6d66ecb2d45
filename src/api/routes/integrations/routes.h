#pragma once
// The route groups mounted at "/api/v1/integrations" (a company's integrations, their runs,
// the registered providers and the catalog) and at "/api/v1/integrations/drafts" (the review
// of the drafts the syncs leave).
//
// Writes need "integration.manage"; confirming, rejecting and correcting a draft
// "integration.confirm". Failures of the integrations code answer 400 with an
// "error.integrations." key, the detail only in the log; no reply or log line carries a
// credential.

#include <optional>
#include <string>

#include "api/router.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

RouteGroup integrations_routes();
RouteGroup integration_drafts_routes();

// The route's own audit row: action "integration." + word, entity "integration" and the id.
// A failed insert is dropped.
void audit_integration(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& word,
                       const std::string& integration_id, const std::optional<std::string>& details);

}  // namespace brevanto::api
