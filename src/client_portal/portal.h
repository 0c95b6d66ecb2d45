#pragma once
// The client portal's view of a company's bookings: a dashboard of counts with the newest
// bookings, a paged list with each booking's debit total, and the client's private tag
// (transactions.is_private: 1 private, 0 business), which is all a client changes of a booking.
// Bookings count posted or not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "approvals/model.h"  // DebitTotals
#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::client_portal {

// A text column that is NULL or cannot be read is the empty text; the date is the booking's.
struct ClientTransaction {
  std::int64_t id = 0;
  core::Date date;
  std::string journal_id;
  std::string description;
  bool is_private = false;
};

struct ClientDashboard {
  std::int64_t total_transactions = 0;
  std::int64_t private_transactions = 0;
  std::int64_t pending_uploads = 0;  // the client's uploads in the receipt inbox, by status
  std::int64_t processed_uploads = 0;
  std::vector<ClientTransaction> recent_transactions;  // the 10 newest
};

// A count or list that cannot be read is 0 or empty; never throws.
ClientDashboard client_dashboard(const storage::SqliteStorage& storage, const std::string& company_id);

// The page size without one; bounds of what is asked.
inline constexpr std::uint32_t kDefaultPerPage = 50;
inline constexpr std::uint32_t kMaxPerPage = 200;

struct ClientTransactionsRequest {
  std::optional<std::uint32_t> page;      // from 1; absent or 0 is 1
  std::optional<std::uint32_t> per_page;  // absent 50, 0 is 1, above 200 is 200
  std::optional<std::string> filter;      // exactly "business" or "private"; anything else lists all
};

struct ClientTransactionsPage {
  std::vector<ClientTransaction> items;  // newest date first, then highest id
  approvals::DebitTotals debit_totals;   // empty when they cannot be read
  std::int64_t total = 0;                // the filtered bookings; 0 when the count fails
  std::uint32_t page = 1;
  std::uint32_t per_page = kDefaultPerPage;
};

// Throws DomainError::storage when the page itself cannot be read.
ClientTransactionsPage client_transactions(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const ClientTransactionsRequest& request);

// Flips the booking between private and business; returns true when it is now private.
// Throws NotFound "Transaction" when the company has no such booking.
bool toggle_transaction_private(const storage::SqliteStorage& storage, const std::string& company_id,
                                std::int64_t transaction_id);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements portal_statements();

}  // namespace brevanto::client_portal
