#include "journal/change.h"

#include <exception>

#include "currency/base_currency.h"
#include "journal/service.h"
#include "journal/store.h"

namespace brevanto::journal {
namespace {

// The change, the dismissals and the new approval state as one unit; the connection goes
// back to the pool before the mail takes one.
approvals::BookingApproval change_with_approval(const storage::SqliteStorage& storage, core::Transaction& tx,
                                                StatedLabels stated, const std::optional<std::string>& maker) {
  storage::DbTransaction db = storage.begin();
  fill_period_labels(db.conn(), tx, stated);
  JournalService(storage).update_transaction(tx, &db);
  try {
    forget_dismissals(db.conn(), tx.company_id, tx.id);
  } catch (const std::exception&) {
    // Dismissals that stay only hide findings the detector would show again; not worth failing for.
  }
  cancel_pending_approvals(db.conn(), tx.company_id, tx.id);
  approvals::BookingApproval approval = approvals::open_booking_approval(storage, tx.company_id, tx.id, tx, &db, maker);
  set_posted(db.conn(), tx.company_id, tx.id, !approval.result.hard_locked);
  db.commit();
  return approval;
}

}  // namespace

approvals::CreateResult change(const storage::SqliteStorage& storage, core::Transaction tx, StatedLabels stated,
                               const std::optional<std::string>& maker) {
  currency::convert_to_base_currency(storage, tx);
  const approvals::BookingApproval approval = change_with_approval(storage, tx, stated, maker);
  approvals::notify_booking_approvers(storage, approval);
  return approval.result;
}

}  // namespace brevanto::journal
