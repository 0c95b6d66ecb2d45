#include "journal/service.h"

#include <utility>

#include "companies/fiscal_year.h"
#include "core/validation.h"
#include "journal/references.h"
#include "journal/store.h"

namespace brevanto::journal {
namespace {

using storage::DbTransaction;

// The company's one rule for closed periods and years, read through the caller's transaction
// when there is one.
void refuse_closed_period(const storage::SqliteStorage& storage, const std::string& company_id, PeriodKey key,
                          DbTransaction* db) {
  if (db != nullptr) {
    companies::refuse_closed_period(db->conn(), company_id, key.fiscal_year, key.period_number);
  } else {
    companies::refuse_closed_period(*storage.acquire(), company_id, key.fiscal_year, key.period_number);
  }
}

// The check of the stored booking and the write share one transaction, so a period
// closed in between cannot be missed.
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

std::int64_t JournalService::post_transaction(const core::Transaction& tx, DbTransaction* db,
                                             core::Balance balance) const {
  core::validate_transaction(tx, balance);
  if (db != nullptr) {
    require_booking_references(db->conn(), tx);
  } else {
    require_booking_references(*storage_.acquire(), tx);
  }
  refuse_closed_period(storage_, tx.company_id, {tx.fiscal_year, tx.period_number}, db);
  return create_transaction(storage_, tx, db);
}

void JournalService::update_transaction(const core::Transaction& tx, DbTransaction* db) const {
  core::validate_transaction(tx);
  in_unit(storage_, db, [&](DbTransaction& unit) {
    require_booking_references(unit.conn(), tx);
    if (const auto stored = stored_period(unit.conn(), tx.company_id, tx.id)) {
      refuse_closed_period(storage_, tx.company_id, *stored, &unit);
    }
    refuse_closed_period(storage_, tx.company_id, {tx.fiscal_year, tx.period_number}, &unit);
    journal::update_transaction(storage_, tx, &unit);
  });
}

void JournalService::delete_transaction(const std::string& company_id, std::int64_t id, DbTransaction* db) const {
  in_unit(storage_, db, [&](DbTransaction& unit) {
    if (const auto stored = stored_period(unit.conn(), company_id, id)) {
      refuse_closed_period(storage_, company_id, *stored, &unit);
    }
    journal::delete_transaction(storage_, company_id, id, &unit);
  });
}

}  // namespace brevanto::journal
