/*
 * Decides one approval request in three stages. The first reads the request and refuses a caller
 * who may not decide it. The second, in one transaction, marks the request decided and then either
 * frees the booking it holds or works out what happens to its pending change. The third runs after
 * the commit: it applies the change if this decision was the last one needed, and records the
 * outcome. The request read in the first stage serves the later ones, so mark_decided must confirm
 * that it is still pending.
 */
#include "approvals/decide.h"

#include "approvals/apply.h"
#include "approvals/store.h"
#include "companies/fiscal_year.h"
#include "core/clock.h"
#include "core/error.h"

namespace brevanto::approvals {
namespace {

OptText null_if_empty(const std::string& text) { return text.empty() ? std::nullopt : OptText(text); }

core::DomainError refused(std::string key) { return core::DomainError::validation(std::move(key)); }

}  // namespace

std::string decide_request(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& request_id, const std::string& decision,
                           const std::optional<std::string>& reason, const std::string& caller) {
  if (decision != "approve" && decision != "reject") throw refused("error.approval.decision_invalid");
  const std::string new_status = decision == "approve" ? "approved" : "rejected";
  const bool approve = new_status == "approved";

  std::optional<StoredRequest> request;
  {
    auto conn = storage.acquire();
    request = find_request(*conn, company_id, request_id);
    if (!request) throw core::DomainError::not_found("ApprovalRequest", request_id);
    if (request->status != "pending") throw refused("error.approval.already_decided");
    // An empty group id is refused before membership is looked up, so a request without a group
    // can be decided by nobody.
    if (request->required_group_id.empty() ||
        !is_group_member(*conn, company_id, caller, request->required_group_id)) {
      throw refused("error.approval.group_mismatch");
    }
    // An approval is a second person's check: the request waits for another member.
    if (request->requested_by == caller) throw refused("error.approval.own_request");
  }

  // Writers queue on this transaction; see decide.h.
  std::optional<StoredChange> change;
  bool apply_change = false;
  {
    storage::DbTransaction db = storage.begin();
    storage::Connection& conn = db.conn();
    // Returns false when another decision came in after the read above. The throw then leaves the
    // transaction uncommitted.
    if (!mark_decided(conn, company_id, request_id, new_status, null_if_empty(caller),
                      core::format_rfc3339_utc(core::now()), reason)) {
      throw refused("error.approval.already_decided");
    }
    if (!request->pending_change_id) {
      if (approve && request->mode == "hard") {
        // A held booking enters the books by its approvals; a closed period or year takes no
        // booking any more, so the request stays pending (only a rejection settles it).
        if (const std::optional<BookingPeriod> period = booking_period(conn, company_id, request->transaction_id)) {
          // Throws for a closed period. The commit below is then never reached, so the mark set by
          // mark_decided is undone with the transaction.
          companies::refuse_closed_booking(conn, company_id, {period->fiscal_year, period->period_number},
                                           period->date);
        }
        // Counted after mark_decided, so this request is no longer among the open ones. With two
        // hard requests, the first approval finds 1 and the booking stays held; the second finds 0
        // and releases it.
        if (open_hard_requests(conn, company_id, request->transaction_id) == 0) {
          release_transaction(conn, company_id, request->transaction_id);
        }
      }
    } else if ((change = find_change(conn, company_id, *request->pending_change_id)) && change->status == "pending") {
      // One rejection settles the change at once, even while other requests for it are open. Later
      // decisions then find its status no longer "pending" and leave it alone.
      if (!approve) {
        settle_change(conn, company_id, *request->pending_change_id, "rejected", null_if_empty(caller), reason);
      } else {
        // Only the decision that leaves no request of the change pending carries it out.
        apply_change = pending_change_requests(conn, company_id, *request->pending_change_id) == 0;
      }
    }
    db.commit();
  }

  // Thrown only after the commit, so the missing change does not undo the decision.
  if (request->pending_change_id && !change) {
    throw core::DomainError::not_found("PendingChange", *request->pending_change_id);
  }
  if (apply_change) {
    // The requester is the acting user where one is recorded, else the caller. The call gives back
    // nothing on success, so a value here means the change failed.
    const std::optional<std::string> failure =
        apply_pending_change(storage, company_id, change->entity_type, change->operation, change->entity_id,
                             change->payload_json, change->requested_by ? change->requested_by : null_if_empty(caller));
    settle_change(*storage.acquire(), company_id, *request->pending_change_id, failure ? "rejected" : "applied",
                  null_if_empty(caller), failure);
  }
  return new_status;
}

}  // namespace brevanto::approvals
