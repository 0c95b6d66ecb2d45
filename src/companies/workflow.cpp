/*
 * Checks a status against the fixed list, then writes it with the current time inside one
 * transaction and returns the same stamp; a status that is not listed is refused before any
 * transaction begins.
 */
#include "companies/workflow.h"

#include <algorithm>

#include "companies/store.h"
#include "core/clock.h"
#include "core/error.h"

namespace brevanto::companies {

WorkflowStamp set_workflow_status(const storage::SqliteStorage& storage, const std::string& id,
                                  const std::string& status, const OptText& note, const OptText& actor) {
  if (std::find(WORKFLOW_STATUSES.begin(), WORKFLOW_STATUSES.end(), status) == WORKFLOW_STATUSES.end()) {
    throw core::DomainError::validation("error.workflow.invalid_status|status=" + status);
  }
  WorkflowStamp stamp{id, status, core::format_rfc3339_utc(core::now())};
  storage::DbTransaction db = storage.begin();
  // A false answer throws before commit() is reached.
  if (!write_workflow(db.conn(), id, status, stamp.workflow_status_at, actor, note)) {
    throw core::DomainError::not_found("Company", id);
  }
  db.commit();
  return stamp;
}

}  // namespace brevanto::companies
