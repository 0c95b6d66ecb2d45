#pragma once
// The SQL of approvals: rules, requests, pending changes, and the few statements on
// bookings that a decision carries out. Functions that take a Connection run
// inside the caller's transaction; the others take a connection of their own. All throw
// DomainError::storage on a database failure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "approvals/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

// ---- rules --------------------------------------------------------------------------------

// Every rule of the company, disabled ones too, by sort_order and then name (byte order).
std::vector<ApprovalRule> load_approval_rules(storage::Connection& conn, const std::string& company_id);
// The same rules as stored, for the rules list.
std::vector<RuleListing> list_rules(const storage::SqliteStorage& storage, const std::string& company_id);
// The stored rule's name, trigger and approver group (company_id set), or nothing.
std::optional<ApprovalRule> stored_rule(storage::Connection& conn, const std::string& company_id,
                                        const std::string& rule_id);
void insert_rule(storage::Connection& conn, const ApprovalRule& rule);

// A member left empty keeps its column.
struct RuleColumns {
  OptText name;
  OptText trigger_json;
  OptText approver_group_id;
  OptText mode;
  std::optional<bool> enabled;
  std::optional<std::int64_t> sort_order;
  std::string updated_at;
};
void update_rule_columns(storage::Connection& conn, const std::string& company_id, const std::string& rule_id,
                         const RuleColumns& columns);
void delete_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& rule_id);
bool group_exists(storage::Connection& conn, const std::string& company_id, const std::string& group_id);

// ---- opening requests ---------------------------------------------------------------------

// requested_by: who made the booking or asked for the change; none for the system's own.
void insert_booking_request(storage::Connection& conn, const std::string& request_id, const std::string& company_id,
                            std::int64_t transaction_id, const ApprovalRule& rule, const OptText& requested_by);
// Holds the booking out of the books (is_posted = 0).
void hold_transaction(storage::Connection& conn, const std::string& company_id, std::int64_t transaction_id);
void insert_pending_change(storage::Connection& conn, const std::string& change_id, const std::string& company_id,
                           const std::string& entity_type, const std::string& operation, const OptText& entity_id,
                           const std::string& payload_json, const OptText& requested_by, std::string_view status);
void insert_change_request(storage::Connection& conn, const std::string& request_id, const std::string& company_id,
                           const ApprovalRule& rule, const std::string& change_id, const OptText& requested_by);
// The distinct addresses of the group's active members that have one.
std::vector<std::string> approver_addresses(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const std::string& group_id);

// ---- listing requests ---------------------------------------------------------------------

// The company's pending requests of the user's groups, oldest first (debit totals left empty).
std::vector<PendingRequest> pending_requests(const storage::SqliteStorage& storage, const std::string& company_id,
                                             const std::string& user_id);
// The debit lines of the bookings summed per booking; an amount that is no decimal adds nothing.
DebitTotals debit_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::vector<std::int64_t>& transaction_ids);
std::int64_t count_pending_requests(const storage::SqliteStorage& storage, const std::string& company_id,
                                    const std::string& user_id);
// Every request of the booking, oldest first.
std::vector<RequestHistoryItem> transaction_history(const storage::SqliteStorage& storage,
                                                    const std::string& company_id, std::int64_t transaction_id);

// ---- deciding -----------------------------------------------------------------------------

struct StoredRequest {
  std::int64_t transaction_id = 0;
  OptText pending_change_id;
  std::string mode;
  std::string required_group_id;
  std::string status;
  OptText requested_by;  // who asked; none when nobody was recorded
};

struct StoredChange {
  std::string entity_type;
  std::string operation;
  OptText entity_id;
  std::string payload_json;
  std::string status;
  OptText requested_by;
};

std::optional<StoredRequest> find_request(storage::Connection& conn, const std::string& company_id,
                                          const std::string& request_id);
bool is_group_member(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                     const std::string& group_id);
// Whether the request was still pending and is now decided.
bool mark_decided(storage::Connection& conn, const std::string& company_id, const std::string& request_id,
                  std::string_view status, const OptText& decided_by, const std::string& decided_at,
                  const OptText& reason);
// The booking's hard requests that wait or were refused.
std::int64_t open_hard_requests(storage::Connection& conn, const std::string& company_id, std::int64_t transaction_id);
// The fiscal year and period the booking is labelled with, and its date; nothing when there is
// no such booking.
struct BookingPeriod {
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  std::optional<core::Date> date;  // none when the stored text is no date
};
std::optional<BookingPeriod> booking_period(storage::Connection& conn, const std::string& company_id,
                                            std::int64_t transaction_id);
// Takes the booking into the books (is_posted = 1).
void release_transaction(storage::Connection& conn, const std::string& company_id, std::int64_t transaction_id);
std::optional<StoredChange> find_change(storage::Connection& conn, const std::string& company_id,
                                        const std::string& change_id);
std::int64_t pending_change_requests(storage::Connection& conn, const std::string& company_id,
                                     const std::string& change_id);
// Ends a change that is still pending as "rejected" or "applied", stamped now.
void settle_change(storage::Connection& conn, const std::string& company_id, const std::string& change_id,
                   std::string_view status, const OptText& decided_by, const OptText& reason);

}  // namespace brevanto::approvals
