#pragma once
// What the request lists show: the requests that wait for the caller's groups (with the
// debit total of each booking), their count for the sidebar badge, and the history of one
// booking. The caller is a user id; empty when there is none.

#include <cstdint>
#include <string>
#include <vector>

#include "approvals/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

// A failed read of the totals leaves every total at zero.
PendingList list_pending(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& caller);

// Counted only while the company's switch approval.notify.in_app is on ("1" or "true"
// exactly) and there is a caller; a count that cannot be read is 0, so that the badge stays
// empty rather than failing the page.
PendingCount count_pending(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& caller);

}  // namespace brevanto::approvals
