/*
 * Reads a booking and then its review state, in two separate calls; an unknown id is refused
 * before the second.
 */
#include "journal/detail.h"

#include <utility>

#include "core/error.h"

namespace brevanto::journal {

BookingDetail booking_detail(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  std::optional<core::Transaction> tx = get_transaction(storage, company_id, id);
  if (!tx) throw core::DomainError::not_found("Transaction", std::to_string(id));
  return BookingDetail{std::move(*tx), review_state(storage, company_id, id)};
}

}  // namespace brevanto::journal
