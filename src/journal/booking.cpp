#include "journal/booking.h"

#include <utility>

#include "currency/base_currency.h"
#include "journal/service.h"

namespace brevanto::journal {

approvals::BookingApproval post_with_approval(const storage::SqliteStorage& storage, core::Transaction& tx,
                                              storage::DbTransaction& db, core::Balance balance,
                                              const std::optional<std::string>& maker) {
  tx.id = JournalService(storage).post_transaction(tx, &db, balance);
  // From here on the booking is what was stored: the approval rules, the checks and the reply
  // see its amounts in their currency's decimals, never as the request wrote them.
  tx = core::in_book_decimals(std::move(tx));
  return approvals::open_booking_approval(storage, tx.company_id, tx.id, tx, &db, maker);
}

BookOutcome book(const storage::SqliteStorage& storage, core::Transaction tx, bool force, StatedLabels stated,
                 const std::optional<std::string>& maker) {
  currency::convert_to_base_currency(storage, tx);
  if (!force) {
    std::vector<DuplicateCandidate> candidates = find_duplicate_candidates(storage, tx);
    if (!candidates.empty()) return DuplicateWarning{std::move(candidates)};
  }
  approvals::BookingApproval approval;
  {
    // The connection goes back to the pool at the commit, before the checks and the mail
    // take theirs.
    storage::DbTransaction db = storage.begin();
    fill_period_labels(db.conn(), tx, stated);
    approval = post_with_approval(storage, tx, db, core::Balance::required, maker);
    db.commit();
  }
  std::vector<checks::Warning> warnings = checks::run_booking_checks(storage, tx.company_id, tx.id, tx);
  approvals::notify_booking_approvers(storage, approval);
  return Booked{tx.id, std::move(warnings), approval.result};
}

std::int64_t post_dated_booking(const storage::SqliteStorage& storage, core::Transaction& tx,
                                const std::optional<std::string>& maker) {
  approvals::BookingApproval approval;
  {
    storage::DbTransaction db = storage.begin();
    approval = post_dated_booking(storage, tx, db, maker);
    db.commit();
  }
  approvals::notify_booking_approvers(storage, approval);
  return tx.id;
}

approvals::BookingApproval post_dated_booking(const storage::SqliteStorage& storage, core::Transaction& tx,
                                              storage::DbTransaction& db, const std::optional<std::string>& maker) {
  fill_period_labels(db.conn(), tx, kLabelsFromDate);
  return post_with_approval(storage, tx, db, core::Balance::required, maker);
}

}  // namespace brevanto::journal
