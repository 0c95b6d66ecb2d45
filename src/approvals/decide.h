#pragma once
// The decision on one approval request. Who may decide is settled by membership of the
// request's group, and whoever asked for what the request holds back (the maker of the
// booking, the requester of the change) never decides on it.
//
// The decision, the posting of a booking it frees and the fate of a pending change it settles
// are judged on one committed state, in one database transaction: of two decisions at the same
// moment one decides and the other is refused as already decided, and a change is carried out
// only by the decision that leaves none of its requests pending, after that commit.
//
// Refusals: DomainError::validation "error.approval.decision_invalid" (decision not exactly
// "approve" or "reject"), "error.approval.already_decided", "error.approval.group_mismatch"
// (caller not in the request's group in the request's company, or no caller),
// "error.approval.own_request" (the caller asked for it; answered 403); period_closed
// for the approval of a hard request whose booking lies in a closed period or year (the
// request stays pending); not_found "ApprovalRequest" or, for a request whose change row is
// gone, "PendingChange" (the decision itself stands then).

#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

// Decides the request as the caller (a user id; empty when there is none) and returns the
// new status, "approved" or "rejected". An approved change that cannot be carried out ends
// "rejected" with the failure as its reason; the decision is still "approved".
std::string decide_request(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& request_id, const std::string& decision,
                           const std::optional<std::string>& reason, const std::string& caller);

}  // namespace brevanto::approvals
