/*
 * Checks a booking and writes it in one database unit: the caller's when one is passed, otherwise
 * a new one that is committed at the end. Checks that need no database run first, so a malformed
 * booking fails before a write lock is requested here. The others read through the unit's
 * connection, and the store's functions then write on that same unit. A refusal is an exception,
 * which skips both the write and the commit.
 */
#include "journal/service.h"

#include <utility>

#include "core/validation.h"
#include "journal/period_rule.h"
#include "journal/references.h"
#include "journal/store.h"

namespace brevanto::journal {
namespace {

using storage::DbTransaction;

// The checks and the write share one transaction, so a period closed or an account deleted
// in between cannot be missed.
template <class F>
void in_unit(const storage::SqliteStorage& storage, DbTransaction* db, F&& work) {
  if (db != nullptr) {
    work(*db);
    return;
  }
  DbTransaction own = storage.begin();
  work(own);
  own.commit();
}

}  // namespace

JournalService::JournalService(storage::SqliteStorage storage) : storage_(std::move(storage)) {}

std::int64_t JournalService::post_transaction(const core::Transaction& sent, DbTransaction* db,
                                             core::Balance balance) const {
  core::validate_transaction(sent, balance);
  const core::Transaction tx = core::in_book_decimals(sent);
  std::int64_t id = 0;
  in_unit(storage_, db, [&](DbTransaction& unit) {
    require_booking_references(unit.conn(), tx);
    require_bookable_period(unit.conn(), tx, balance);
    id = create_transaction(storage_, tx, &unit);
  });
  return id;
}

void JournalService::update_transaction(const core::Transaction& sent, DbTransaction* db) const {
  core::validate_transaction(sent);
  const core::Transaction tx = core::in_book_decimals(sent);
  in_unit(storage_, db, [&](DbTransaction& unit) {
    require_booking_references(unit.conn(), tx);
    // The stored period is checked besides the new one: moving a booking from a closed March to an
    // open April passes the check below and must fail here.
    require_stored_booking_open(unit.conn(), tx.company_id, tx.id);
    require_bookable_period(unit.conn(), tx);
    journal::update_transaction(storage_, tx, &unit);
  });
}

void JournalService::delete_transaction(const std::string& company_id, std::int64_t id, DbTransaction* db) const {
  in_unit(storage_, db, [&](DbTransaction& unit) {
    require_stored_booking_open(unit.conn(), company_id, id);
    journal::delete_transaction(storage_, company_id, id, &unit);
  });
}

}  // namespace brevanto::journal
