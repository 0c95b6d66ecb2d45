#pragma once
// The accountant's workflow status of a company. Any status may follow any other, the same one
// included: setting it stamps the time, the actor and the note anew.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "companies/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// In the order of the yearly cycle.
inline constexpr std::array<std::string_view, 8> WORKFLOW_STATUSES = {
    "active", "intake", "awaiting_data", "in_progress", "ready_for_review", "approved", "submitted", "closed"};

// Sets the status (exactly one of WORKFLOW_STATUSES), stamped with the current UTC time, the
// actor (NULL when none) and the note as given (NULL when none, so a change without a note
// clears the last one). Refused: "error.workflow.invalid_status|status=<status>"; NotFound
// "Company" for an unknown id.
WorkflowStamp set_workflow_status(const storage::SqliteStorage& storage, const std::string& id,
                                  const std::string& status, const OptText& note, const OptText& actor);

}  // namespace brevanto::companies
