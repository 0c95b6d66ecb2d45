// Changing a booking: the whole booking as sent replaces the stored one (its reversal link
// stays), its anomaly dismissals are forgotten, and the approval rules are evaluated again:
// every pending request is cancelled, the rules that match now open new ones, and the
// booking is held (is_posted 0) exactly when one of them is hard. The change and the new
// approval state are one database transaction, so a changed booking is never live without
// the approval it now needs.

#include "api/app_state.h"
#include "approvals/engine.h"
#include "api/extract.h"
#include "api/identity.h"
#include "api/routes/journals/handlers.h"
#include "currency/base_currency.h"
#include "journal/service.h"
#include "json/shared_records.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kForgetDismissals =
    "DELETE FROM anomaly_dismissals WHERE company_id = ?1 AND transaction_id = ?2";

constexpr std::string_view kCancelPending =
    "UPDATE approval_requests SET status = 'cancelled', decided_at = datetime('now'), "
    "decision_reason = 'auto: tx gewijzigd' WHERE company_id = ?1 AND transaction_id = ?2 AND status = 'pending'";

constexpr std::string_view kSetPosted = "UPDATE transactions SET is_posted = ?1 WHERE company_id = ?2 AND id = ?3";

// The change, the dismissals and the new approval state as one unit; the connection goes back
// to the pool before the mail takes one.
approvals::BookingApproval change_with_approval(const storage::SqliteStorage& storage, const core::Transaction& tx) {
  storage::DbTransaction db = storage.begin();
  journal::JournalService(storage).update_transaction(tx, &db);
  try {
    storage::execute(db.conn(), kForgetDismissals, tx.company_id, tx.id);
  } catch (const std::exception&) {
    // Dismissals that stay only hide findings the detector would show again; not worth failing for.
  }
  storage::execute(db.conn(), kCancelPending, tx.company_id, tx.id);
  approvals::BookingApproval approval = approvals::open_booking_approval(storage, tx.company_id, tx.id, tx, &db);
  storage::execute(db.conn(), kSetPosted, !approval.result.hard_locked, tx.company_id, tx.id);
  db.commit();
  return approval;
}

}  // namespace

Reply update_booking(RequestContext& ctx) {
  auto tx = json_body<core::Transaction>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  tx.company_id = request_company_context(ctx.request.headers, tx.company_id, storage);
  currency::convert_to_base_currency(storage, tx);

  const approvals::BookingApproval approval = change_with_approval(storage, tx);
  approvals::notify_booking_approvers(storage, approval);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("updated");
  w.key("approval");
  approvals::write_create_result(w, approval.result);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
