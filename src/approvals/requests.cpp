/*
 * Puts the pending requests and their count together from the store's queries, treating the debit
 * totals and the count as extras whose failure is swallowed, while a failure to read the requests
 * themselves reaches the caller.
 */
#include "approvals/requests.h"

#include <exception>

#include "approvals/store.h"

namespace brevanto::approvals {

PendingList list_pending(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& caller) {
  PendingList list;
  list.items = pending_requests(storage, company_id, caller);
  std::vector<std::int64_t> ids;
  for (const PendingRequest& item : list.items) {
    // Id 0 marks a request for a master-data change, which has no booking lines to add up.
    if (item.transaction_id != 0) ids.push_back(item.transaction_id);
  }
  try {
    list.debit_totals = debit_totals(storage, company_id, ids);
  } catch (const std::exception&) {
    list.debit_totals.clear();
  }
  return list;
}

PendingCount count_pending(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& caller) {
  PendingCount result;
  const std::string badge = storage::get_setting(storage, company_id, "approval.notify.in_app", "true");
  result.in_app = badge == "1" || badge == "true";
  // Both cases skip the query; in_app still tells whether the badge is on.
  if (!result.in_app || caller.empty()) return result;
  try {
    result.count = count_pending_requests(storage, company_id, caller);
  } catch (const std::exception&) {
    result.count = 0;
  }
  return result;
}

}  // namespace brevanto::approvals
