#include "journal/service.h"

#include <optional>
#include <utility>

#include "core/error.h"
#include "core/validation.h"

namespace brevanto::journal {
namespace {

using storage::DbTransaction;

constexpr std::string_view kStoredPeriod =
    "SELECT fiscal_year, period_number FROM transactions WHERE company_id = ?1 AND id = ?2";

struct PeriodKey {
  std::int32_t fiscal_year;
  std::uint8_t period_number;
};

std::optional<PeriodKey> stored_period(storage::Connection& conn, const std::string& company_id, std::int64_t id) {
  std::optional<PeriodKey> key;
  storage::query(
      conn, kStoredPeriod,
      [&](const storage::Row& row) {
        // Only the low 8 bits of the stored period number count, as in the row reader.
        key = PeriodKey{static_cast<std::int32_t>(row.integer_at(0)), static_cast<std::uint8_t>(row.integer_at(1))};
      },
      company_id, id);
  return key;
}

void refuse_closed_period(const storage::SqliteStorage& storage, const std::string& company_id, PeriodKey key,
                          DbTransaction* db) {
  const auto period = storage.get_fiscal_period(company_id, key.fiscal_year, key.period_number, db);
  if (period && period->status == core::PeriodStatus::Closed) {
    throw core::DomainError::period_closed(key.fiscal_year, key.period_number);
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

std::int64_t JournalService::post_transaction(const core::Transaction& tx, DbTransaction* db) const {
  core::validate_transaction(tx);
  refuse_closed_period(storage_, tx.company_id, {tx.fiscal_year, tx.period_number}, db);
  return storage_.create_transaction(tx, db);
}

void JournalService::update_transaction(const core::Transaction& tx, DbTransaction* db) const {
  core::validate_transaction(tx);
  in_unit(storage_, db, [&](DbTransaction& unit) {
    if (const auto stored = stored_period(unit.conn(), tx.company_id, tx.id)) {
      refuse_closed_period(storage_, tx.company_id, *stored, &unit);
    }
    refuse_closed_period(storage_, tx.company_id, {tx.fiscal_year, tx.period_number}, &unit);
    storage_.update_transaction(tx, &unit);
  });
}

void JournalService::delete_transaction(const std::string& company_id, std::int64_t id, DbTransaction* db) const {
  in_unit(storage_, db, [&](DbTransaction& unit) {
    if (const auto stored = stored_period(unit.conn(), company_id, id)) {
      refuse_closed_period(storage_, company_id, *stored, &unit);
    }
    storage_.delete_transaction(company_id, id, &unit);
  });
}

}  // namespace brevanto::journal
