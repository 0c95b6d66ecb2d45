#include "client_portal/portal.h"

#include <algorithm>

#include "approvals/store.h"
#include "core/error.h"
#include "storage/row_readers.h"

namespace brevanto::client_portal {
namespace {

constexpr std::string_view kCountUploads =
    "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = ?2 AND source = 'client_upload'";
constexpr std::string_view kRecent =
    "SELECT id, date, journal_id, description, is_private FROM transactions WHERE company_id = ?1 "
    "ORDER BY date DESC, id DESC LIMIT 10";
// The counts the database keeps per company, review status and private flag, so that a count
// reads a few rows however many bookings the company has. ?2: the is_private value to count,
// NULL for all.
constexpr std::string_view kCountBookings =
    "SELECT IFNULL(SUM(bookings), 0) FROM booking_review_counts "
    "WHERE company_id = ?1 AND (?2 IS NULL OR is_private = ?2)";
// A page of each filter, newest first: all bookings and the business ones from the company's
// bookings by date, the private ones from their own index by date, so that a page of the few
// private bookings does not walk past all the others.
constexpr std::string_view kPage =
    "SELECT id, date, journal_id, description, is_private FROM transactions WHERE company_id = ?1 "
    "ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?3";
constexpr std::string_view kBusinessPage =
    "SELECT id, date, journal_id, description, is_private FROM transactions WHERE company_id = ?1 AND is_private = 0 "
    "ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?3";
constexpr std::string_view kPrivatePage =
    "SELECT id, date, journal_id, description, is_private FROM transactions INDEXED BY idx_transactions_private_date "
    "WHERE company_id = ?1 AND is_private = 1 ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?3";
// One statement, so two toggles at once each flip what the other left.
constexpr std::string_view kToggle =
    "UPDATE transactions SET is_private = CASE WHEN is_private = 0 THEN 1 ELSE 0 END "
    "WHERE company_id = ?1 AND id = ?2 RETURNING is_private";

ClientTransaction read_transaction(const storage::Row& row) {
  return {row.integer("id"), storage::stored_date(row, "date"), row.opt_text("journal_id").value_or(""),
          row.opt_text("description").value_or(""), row.opt_integer("is_private").value_or(0) != 0};
}

template <class... Args>
std::int64_t count_or_zero(const storage::SqliteStorage& storage, std::string_view sql, const Args&... args) {
  try {
    return storage::query_int(*storage.acquire(), sql, args...);
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<ClientTransaction> read_transactions(storage::Connection& conn, std::string_view sql, const auto&... args) {
  std::vector<ClientTransaction> rows;
  storage::query(conn, sql, [&](const storage::Row& row) { rows.push_back(read_transaction(row)); }, args...);
  return rows;
}

}  // namespace

ClientDashboard client_dashboard(const storage::SqliteStorage& storage, const std::string& company_id) {
  ClientDashboard dashboard;
  dashboard.total_transactions = count_or_zero(storage, kCountBookings, company_id, std::optional<std::int64_t>());
  dashboard.private_transactions = count_or_zero(storage, kCountBookings, company_id, std::optional<std::int64_t>(1));
  dashboard.pending_uploads = count_or_zero(storage, kCountUploads, company_id, std::string("pending"));
  dashboard.processed_uploads = count_or_zero(storage, kCountUploads, company_id, std::string("processed"));
  try {
    dashboard.recent_transactions = read_transactions(*storage.acquire(), kRecent, company_id);
  } catch (const std::exception&) {
    // The counts stand without the list.
  }
  return dashboard;
}

ClientTransactionsPage client_transactions(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const ClientTransactionsRequest& request) {
  ClientTransactionsPage page;
  page.per_page = std::clamp(request.per_page.value_or(kDefaultPerPage), std::uint32_t{1}, kMaxPerPage);
  page.page = std::max(request.page.value_or(1), std::uint32_t{1});
  const std::int64_t offset = (std::int64_t{page.page} - 1) * page.per_page;
  std::optional<std::int64_t> is_private;
  std::string_view page_sql = kPage;
  if (request.filter == "business") {
    is_private = 0;
    page_sql = kBusinessPage;
  }
  if (request.filter == "private") {
    is_private = 1;
    page_sql = kPrivatePage;
  }

  page.total = count_or_zero(storage, kCountBookings, company_id, is_private);
  page.items = read_transactions(*storage.acquire(), page_sql, company_id, std::int64_t{page.per_page}, offset);
  if (page.items.empty()) return page;
  std::vector<std::int64_t> ids;
  for (const ClientTransaction& t : page.items) ids.push_back(t.id);
  try {
    page.debit_totals = approvals::debit_totals(storage, company_id, ids);
  } catch (const std::exception&) {
    // The list stands without its totals.
  }
  return page;
}

bool toggle_transaction_private(const storage::SqliteStorage& storage, const std::string& company_id,
                                std::int64_t transaction_id) {
  std::optional<std::int64_t> now_private;
  storage::query(
      *storage.acquire(), kToggle, [&](const storage::Row& row) { now_private = row.integer_at(0); }, company_id,
      transaction_id);
  if (!now_private) throw core::DomainError::not_found("Transaction", std::to_string(transaction_id));
  return *now_private != 0;
}

storage::NamedStatements portal_statements() {
  return {{"kRecent", kRecent}, {"kPrivatePage", kPrivatePage}};
}

}  // namespace brevanto::client_portal
