/*
 * Holds the SQL of approvals and turns rows into records. Functions that take a Connection run on
 * the caller's connection, so several of them can share one transaction; those that take the
 * storage acquire a connection of their own. Every statement binds the company id, so an id from
 * another company finds nothing. Requests of bookings and of changes share one table: the former
 * carry a transaction id, the latter 0 and a pending_change_id. Deciding a request and settling a
 * change repeat the "pending" condition in the update itself, so an earlier read does not have to
 * be current.
 */
#include "approvals/store.h"

#include <nlohmann/json.hpp>

#include "approvals/rules.h"
#include "approvals/wire.h"
#include "json/error.h"
#include "json/writer.h"
#include "storage/row_readers.h"

namespace brevanto::approvals {
namespace {

// ---- rules --------------------------------------------------------------------------------

constexpr std::string_view kLoadRules =
    "SELECT id, company_id, name, trigger_json, approver_group_id, mode, enabled, sort_order "
    "FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC";

constexpr std::string_view kListRules =
    "SELECT id, name, trigger_json, approver_group_id, mode, enabled, sort_order, created_at, updated_at "
    "FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC";

constexpr std::string_view kStoredRule =
    "SELECT name, trigger_json, approver_group_id FROM approval_rules WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kInsertRule =
    "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, enabled, sort_order) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// A member that was not given keeps its column.
constexpr std::string_view kUpdateRule =
    "UPDATE approval_rules SET name = COALESCE(?3, name), trigger_json = COALESCE(?4, trigger_json), "
    "approver_group_id = COALESCE(?5, approver_group_id), mode = COALESCE(?6, mode), "
    "enabled = COALESCE(?7, enabled), sort_order = COALESCE(?8, sort_order), updated_at = ?9 "
    "WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kDeleteRule = "DELETE FROM approval_rules WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kGroupExists = "SELECT COUNT(*) FROM groups WHERE company_id = ?1 AND id = ?2";

// ---- opening requests ---------------------------------------------------------------------

constexpr std::string_view kInsertBookingRequest =
    "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, required_group_id, "
    "requested_by, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending')";

constexpr std::string_view kHoldTransaction = "UPDATE transactions SET is_posted = 0 WHERE company_id = ?1 AND id = ?2";

// The status is bound, since a change that is merely to be reviewed enters the table as "applied"
// already.
constexpr std::string_view kInsertChange =
    "INSERT INTO pending_changes (id, company_id, entity_type, operation, entity_id, payload_json, requested_by, "
    "status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The literal 0 marks the request as one for a change; kPendingList joins no booking to such a
// row.
constexpr std::string_view kInsertChangeRequest =
    "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, required_group_id, "
    "pending_change_id, requested_by, status) VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, ?7, 'pending')";

// DISTINCT folds members who share one address into a single mail. Group membership is per
// company, whereas users are joined by id alone.
constexpr std::string_view kRecipients =
    "SELECT DISTINCT u.email FROM user_groups ug JOIN users u ON u.id = ug.user_id "
    "WHERE ug.company_id = ?1 AND ug.group_id = ?2 AND u.active = 1 AND u.email IS NOT NULL AND u.email <> ''";

// ---- listing requests ---------------------------------------------------------------------

// The requests of the caller's groups (?2 is the user) end both statements.
constexpr std::string_view kPendingList =
    "SELECT ar.id, ar.transaction_id, ar.pending_change_id, ar.rule_id, ar.mode, ar.required_group_id, ar.status, "
    "ar.created_at, r.name AS rule_name, t.date AS tx_date, t.description AS tx_desc, t.journal_id, t.is_posted, "
    "pc.entity_type AS pc_entity_type, pc.operation AS pc_operation, pc.entity_id AS pc_entity_id, "
    "pc.payload_json AS pc_payload FROM approval_requests ar "
    "INNER JOIN approval_rules r ON r.company_id = ar.company_id AND r.id = ar.rule_id "
    "LEFT JOIN transactions t ON t.company_id = ar.company_id AND t.id = ar.transaction_id AND ar.transaction_id <> 0 "
    "LEFT JOIN pending_changes pc ON pc.company_id = ar.company_id AND pc.id = ar.pending_change_id "
    "WHERE ar.company_id = ?1 AND ar.status = 'pending' AND "
    "ar.required_group_id IN (SELECT group_id FROM user_groups WHERE company_id = ?1 AND user_id = ?2) "
    "ORDER BY ar.created_at ASC, ar.rowid ASC";

// Carries the same company, status and group conditions as kPendingList; change them together, so
// that badge and list follow the same rule.
constexpr std::string_view kPendingCount =
    "SELECT COUNT(*) FROM approval_requests ar WHERE ar.company_id = ?1 AND ar.status = 'pending' AND "
    "ar.required_group_id IN (SELECT group_id FROM user_groups WHERE company_id = ?1 AND user_id = ?2)";

// The ids are bound as one JSON array, however many transactions the list holds.
constexpr std::string_view kDebitLines =
    "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 AND debit_credit = 'Debit' "
    "AND transaction_id IN (SELECT value FROM json_each(?2))";

// Users are LEFT JOINed because a request that nobody has decided has no decider to find; an inner
// join would drop it from the history. Requests with the same created_at are ordered by rowid,
// which keeps the order stable between reads.
constexpr std::string_view kHistory =
    "SELECT ar.id, ar.rule_id, r.name AS rule_name, ar.mode, ar.required_group_id, g.name AS required_group_name, "
    "ar.status, ar.decided_by, u.display_name AS decided_by_name, ar.decided_at, ar.decision_reason, ar.created_at "
    "FROM approval_requests ar INNER JOIN approval_rules r ON r.company_id = ar.company_id AND r.id = ar.rule_id "
    "LEFT JOIN users u ON u.id = ar.decided_by "
    "LEFT JOIN groups g ON g.company_id = ar.company_id AND g.id = ar.required_group_id "
    "WHERE ar.company_id = ?1 AND ar.transaction_id = ?2 ORDER BY ar.created_at ASC, ar.rowid ASC";

// ---- deciding -----------------------------------------------------------------------------

// A change request made before its requester was recorded has it on its change.
constexpr std::string_view kRequest =
    "SELECT ar.transaction_id, ar.pending_change_id, ar.mode, ar.required_group_id, ar.status, "
    "COALESCE(ar.requested_by, pc.requested_by) AS requested_by FROM approval_requests ar "
    "LEFT JOIN pending_changes pc ON pc.company_id = ar.company_id AND pc.id = ar.pending_change_id "
    "WHERE ar.company_id = ?1 AND ar.id = ?2";

constexpr std::string_view kMembership =
    "SELECT COUNT(*) FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND group_id = ?3";

// Only a request that is still pending is decided: of two decisions at the same moment, one
// changes the row and the other finds it decided.
constexpr std::string_view kDecide =
    "UPDATE approval_requests SET status = ?1, decided_by = ?2, decided_at = ?3, decision_reason = ?4 "
    "WHERE company_id = ?5 AND id = ?6 AND status = 'pending'";

// A booking is posted only when none of its hard requests waits or was refused.
constexpr std::string_view kOpenHardRequests =
    "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND transaction_id = ?2 AND mode = 'hard' "
    "AND status IN ('pending', 'rejected')";

constexpr std::string_view kBookingPeriod =
    "SELECT fiscal_year, period_number, date FROM transactions WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kPost = "UPDATE transactions SET is_posted = 1 WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kChange =
    "SELECT entity_type, operation, entity_id, payload_json, status, requested_by FROM pending_changes "
    "WHERE company_id = ?1 AND id = ?2";

// Counts pending requests of either mode and, unlike kOpenHardRequests, leaves refused ones out.
constexpr std::string_view kChangePendingRequests =
    "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND pending_change_id = ?2 AND status = 'pending'";

// The status condition makes a settled change final: one stored as "applied" under soft rules
// keeps its status, decider and reason, whatever is decided on its requests later. SQLite's
// datetime('now') is in UTC.
constexpr std::string_view kSettleChange =
    "UPDATE pending_changes SET status = ?1, decided_at = datetime('now'), decided_by = ?2, decision_reason = ?3 "
    "WHERE company_id = ?4 AND id = ?5 AND status = 'pending'";

std::string text_or_empty(const storage::Row& row, std::string_view column) {
  return row.type(column) == storage::ColumnType::Null ? std::string() : row.text(column);
}

// Falls back for NULL and for a value of another type, which SQLite's ordinary tables allow in an
// integer column.
std::int64_t integer_or(const storage::Row& row, std::string_view column, std::int64_t fallback) {
  return row.type(column) == storage::ColumnType::Integer ? row.integer(column) : fallback;
}

// The stored trigger as the rules list shows it: plain JSON, not read as a trigger.
nlohmann::ordered_json listed_trigger(const std::string& text) {
  try {
    return json::read_stored<nlohmann::ordered_json>(text);
  } catch (const json::JsonError&) {
    // Becomes JSON null, which sets an unreadable text apart from an empty trigger, listed as {}.
    return nullptr;
  }
}

// One row describes either a booking's request or a change's. The side that does not apply comes
// back as NULL from the LEFT JOINs, so its members stay empty.
PendingRequest read_pending(const storage::Row& row) {
  PendingRequest item;
  item.id = row.text("id");
  if (row.type("transaction_id") == storage::ColumnType::Integer) item.transaction_id = row.integer("transaction_id");
  item.pending_change_id = row.opt_text("pending_change_id");
  item.rule_id = row.text("rule_id");
  item.rule_name = row.text("rule_name");
  item.mode = row.text("mode");
  item.required_group_id = row.opt_text("required_group_id").value_or("");
  item.status = row.text("status");
  item.created_at = row.text("created_at");
  item.tx_date = storage::stored_opt_date(row, "tx_date");
  item.tx_description = row.opt_text("tx_desc");
  item.journal_id = row.opt_text("journal_id");
  // Three states: no value when there is no booking, false for one that is not posted, true for
  // one that is.
  if (row.type("is_posted") == storage::ColumnType::Integer) item.is_posted = row.integer("is_posted") != 0;
  item.entity_type = row.opt_text("pc_entity_type");
  item.operation = row.opt_text("pc_operation");
  item.entity_id = row.opt_text("pc_entity_id");
  item.payload = row.opt_text("pc_payload");
  return item;
}

RequestHistoryItem read_history(const storage::Row& row) {
  RequestHistoryItem item;
  item.id = row.text("id");
  item.rule_id = row.text("rule_id");
  item.rule_name = row.text("rule_name");
  item.mode = row.text("mode");
  item.required_group_id = row.opt_text("required_group_id").value_or("");
  item.required_group_name = row.opt_text("required_group_name").value_or("");
  item.status = row.text("status");
  item.decided_by = row.opt_text("decided_by");
  item.decided_by_name = row.opt_text("decided_by_name");
  item.decided_at = row.opt_text("decided_at");
  item.decision_reason = row.opt_text("decision_reason");
  item.created_at = row.text("created_at");
  return item;
}

}  // namespace

// Reads leniently: a NULL text becomes empty, an unreadable trigger does not stop the load, and an
// enabled column that holds no integer switches the rule off. The order of the rows, sort_order
// and then name, is also the order in which gate_entity_change opens requests and mails approvers.
std::vector<ApprovalRule> load_approval_rules(storage::Connection& conn, const std::string& company_id) {
  std::vector<ApprovalRule> rules;
  storage::query(
      conn, kLoadRules,
      [&](const storage::Row& row) {
        ApprovalRule rule;
        rule.id = text_or_empty(row, "id");
        rule.company_id = text_or_empty(row, "company_id");
        rule.name = text_or_empty(row, "name");
        rule.trigger = trigger_from_stored(row.opt_text("trigger_json"));
        rule.approver_group_id = text_or_empty(row, "approver_group_id");
        rule.mode = approval_mode_from(text_or_empty(row, "mode"));
        rule.enabled = integer_or(row, "enabled", 0) != 0;
        rule.sort_order = integer_or(row, "sort_order", 0);
        rules.push_back(std::move(rule));
      },
      company_id);
  return rules;
}

// Shows each rule as stored: mode is passed on as text and the trigger as JSON, without the
// conversions that load_approval_rules applies. A trigger that cannot be read as a RuleTrigger is
// therefore still visible.
std::vector<RuleListing> list_rules(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<RuleListing> rules;
  auto conn = storage.acquire();
  storage::query(
      *conn, kListRules,
      [&](const storage::Row& row) {
        RuleListing rule;
        rule.id = row.text("id");
        rule.name = row.text("name");
        rule.trigger =
            listed_trigger(row.type("trigger_json") == storage::ColumnType::Text ? row.text("trigger_json") : "{}");
        rule.approver_group_id = row.opt_text("approver_group_id").value_or("");
        rule.mode = row.text("mode");
        rule.enabled = integer_or(row, "enabled", 0) != 0;
        rule.sort_order = integer_or(row, "sort_order", 0);
        rule.created_at = row.text("created_at");
        rule.updated_at = row.text("updated_at");
        rules.push_back(std::move(rule));
      },
      company_id);
  return rules;
}

// Fills just what check_rule needs. Mode, enabled and sort_order keep the defaults of
// ApprovalRule, so a hard, enabled rule comes back as soft and disabled: do not match with the
// result or write it back as a whole.
std::optional<ApprovalRule> stored_rule(storage::Connection& conn, const std::string& company_id,
                                        const std::string& rule_id) {
  std::optional<ApprovalRule> stored;
  storage::query(
      conn, kStoredRule,
      [&](const storage::Row& row) {
        ApprovalRule rule;
        rule.id = rule_id;
        rule.company_id = company_id;
        rule.name = row.text("name");
        rule.approver_group_id = row.opt_text("approver_group_id").value_or("");
        rule.trigger = trigger_from_stored(row.opt_text("trigger_json"));
        stored = std::move(rule);
      },
      company_id, rule_id);
  return stored;
}

void insert_rule(storage::Connection& conn, const ApprovalRule& rule) {
  storage::execute(conn, kInsertRule, rule.id, rule.company_id, rule.name, json::to_json(rule.trigger),
                   rule.approver_group_id, to_string(rule.mode), rule.enabled, rule.sort_order);
}

// Members without a value are bound as NULL, and COALESCE then keeps the stored one. Since
// COALESCE passes over NULL alone, sort_order 0 is written like any other number; in turn, a
// column cannot be set back to NULL this way.
void update_rule_columns(storage::Connection& conn, const std::string& company_id, const std::string& rule_id,
                         const RuleColumns& columns) {
  // Turned into 0 or 1 here so that a missing flag stays NULL and differs from false: given false,
  // COALESCE(0, enabled) stores 0.
  std::optional<std::int64_t> enabled;
  if (columns.enabled) enabled = *columns.enabled ? 1 : 0;
  storage::execute(conn, kUpdateRule, company_id, rule_id, columns.name, columns.trigger_json,
                   columns.approver_group_id, columns.mode, enabled, columns.sort_order, columns.updated_at);
}

// Deleting an id that matches no row is no failure. The acquired connection is a temporary that
// lives to the end of the statement, which covers the execute.
void delete_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& rule_id) {
  storage::execute(*storage.acquire(), kDeleteRule, company_id, rule_id);
}

bool group_exists(storage::Connection& conn, const std::string& company_id, const std::string& group_id) {
  return storage::query_int(conn, kGroupExists, company_id, group_id) != 0;
}

// Mode and group are copied from the rule into the request, so a later change to the rule does not
// alter who decides a request that is already open.
void insert_booking_request(storage::Connection& conn, const std::string& request_id, const std::string& company_id,
                            std::int64_t transaction_id, const ApprovalRule& rule, const OptText& requested_by) {
  storage::execute(conn, kInsertBookingRequest, request_id, company_id, transaction_id, rule.id, to_string(rule.mode),
                   rule.approver_group_id, requested_by);
}

// Changes the posting flag and nothing else; the request that explains the hold is inserted
// separately, so both belong in one transaction.
void hold_transaction(storage::Connection& conn, const std::string& company_id, std::int64_t transaction_id) {
  storage::execute(conn, kHoldTransaction, company_id, transaction_id);
}

void insert_pending_change(storage::Connection& conn, const std::string& change_id, const std::string& company_id,
                           const std::string& entity_type, const std::string& operation, const OptText& entity_id,
                           const std::string& payload_json, const OptText& requested_by, std::string_view status) {
  storage::execute(conn, kInsertChange, change_id, company_id, entity_type, operation, entity_id, payload_json,
                   requested_by, status);
}

void insert_change_request(storage::Connection& conn, const std::string& request_id, const std::string& company_id,
                           const ApprovalRule& rule, const std::string& change_id, const OptText& requested_by) {
  storage::execute(conn, kInsertChangeRequest, request_id, company_id, rule.id, to_string(rule.mode),
                   rule.approver_group_id, change_id, requested_by);
}

std::vector<std::string> approver_addresses(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const std::string& group_id) {
  std::vector<std::string> addresses;
  auto conn = storage.acquire();
  storage::query(
      *conn, kRecipients, [&](const storage::Row& row) { addresses.push_back(row.text_at(0).value_or("")); },
      company_id, group_id);
  return addresses;
}

std::vector<PendingRequest> pending_requests(const storage::SqliteStorage& storage, const std::string& company_id,
                                             const std::string& user_id) {
  std::vector<PendingRequest> items;
  auto conn = storage.acquire();
  storage::query(
      *conn, kPendingList, [&](const storage::Row& row) { items.push_back(read_pending(row)); }, company_id, user_id);
  return items;
}

// Sums with core::Decimal instead of SUM in SQL, as SQLite's SUM works in floating point on text
// amounts. Debit lines of 100.10 and 20.25 on booking 12 give totals[12] = 120.35. A booking
// without debit lines gets no entry, so a reader has to treat a missing id as zero.
DebitTotals debit_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::vector<std::int64_t>& transaction_ids) {
  DebitTotals totals;
  if (transaction_ids.empty()) return totals;
  json::Writer list;
  list.begin_array();
  // For bookings 12 and 15 the bound text is [12,15], which json_each unfolds into one row per id.
  for (std::int64_t id : transaction_ids) list.integer(id);
  list.end_array();
  auto conn = storage.acquire();
  storage::query(
      *conn, kDebitLines,
      [&](const storage::Row& row) {
        core::Decimal& total = totals[row.integer_at(0)];
        if (auto amount = core::Decimal::try_parse(row.text_at(1).value_or(""))) total += *amount;
      },
      company_id, list.text());
  return totals;
}

std::int64_t count_pending_requests(const storage::SqliteStorage& storage, const std::string& company_id,
                                    const std::string& user_id) {
  return storage::query_int(*storage.acquire(), kPendingCount, company_id, user_id);
}

// Pass a real booking id: 0 would gather the company's change requests, which all share that
// value. An id without requests gives an empty list.
std::vector<RequestHistoryItem> transaction_history(const storage::SqliteStorage& storage,
                                                    const std::string& company_id, std::int64_t transaction_id) {
  std::vector<RequestHistoryItem> items;
  auto conn = storage.acquire();
  storage::query(
      *conn, kHistory, [&](const storage::Row& row) { items.push_back(read_history(row)); }, company_id,
      transaction_id);
  return items;
}

// No row leaves the result empty, which tells the caller that the company has no such request. The
// members are filled by position, so their order must follow StoredRequest's declaration.
std::optional<StoredRequest> find_request(storage::Connection& conn, const std::string& company_id,
                                          const std::string& request_id) {
  std::optional<StoredRequest> request;
  storage::query(
      conn, kRequest,
      [&](const storage::Row& row) {
        request = StoredRequest{row.integer("transaction_id"), row.opt_text("pending_change_id"), row.text("mode"),
                                row.opt_text("required_group_id").value_or(""), row.text("status"),
                                row.opt_text("requested_by")};
      },
      company_id, request_id);
  return request;
}

bool is_group_member(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                     const std::string& group_id) {
  return storage::query_int(conn, kMembership, company_id, user_id, group_id) != 0;
}

// False means that the request does not exist in the company or was no longer pending; the caller
// must then not go on as if its decision counted.
bool mark_decided(storage::Connection& conn, const std::string& company_id, const std::string& request_id,
                  std::string_view status, const OptText& decided_by, const std::string& decided_at,
                  const OptText& reason) {
  storage::execute(conn, kDecide, status, decided_by, decided_at, reason, company_id, request_id);
  // Has to follow the update directly on the same connection, as a further write would replace the
  // count.
  return conn.changes() != 0;
}

// Zero is the go-ahead for posting. A booking with one approved and one rejected hard request
// gives 1 and stays held; pending soft requests do not count.
std::int64_t open_hard_requests(storage::Connection& conn, const std::string& company_id,
                                std::int64_t transaction_id) {
  return storage::query_int(conn, kOpenHardRequests, company_id, transaction_id);
}

// An empty result means there is no such booking. Columns 0 and 1 are read by position, so the
// select list of kBookingPeriod must keep its order.
std::optional<BookingPeriod> booking_period(storage::Connection& conn, const std::string& company_id,
                                            std::int64_t transaction_id) {
  std::optional<BookingPeriod> period;
  storage::query(
      conn, kBookingPeriod,
      [&](const storage::Row& row) {
        period = BookingPeriod{static_cast<std::int32_t>(row.integer_at(0)),
                               static_cast<std::uint8_t>(row.integer_at(1)), core::try_parse_date(row.text("date"))};
      },
      company_id, transaction_id);
  return period;
}

// Does not look at the requests itself: open_hard_requests has to return 0 first, in the same
// transaction, or a booking could be posted while a request still holds it.
void release_transaction(storage::Connection& conn, const std::string& company_id, std::int64_t transaction_id) {
  storage::execute(conn, kPost, company_id, transaction_id);
}

// Returns the change in whatever status it has, settled ones included, so the caller checks the
// status before applying the payload.
std::optional<StoredChange> find_change(storage::Connection& conn, const std::string& company_id,
                                        const std::string& change_id) {
  std::optional<StoredChange> change;
  storage::query(
      conn, kChange,
      [&](const storage::Row& row) {
        change = StoredChange{row.text("entity_type"),  row.text("operation"), row.opt_text("entity_id"),
                              row.text("payload_json"), row.text("status"),    row.opt_text("requested_by")};
      },
      company_id, change_id);
  return change;
}

// Ask after mark_decided on the same connection: the request just decided has then dropped out, so
// with two requests the first decision leaves 1 and the second 0.
std::int64_t pending_change_requests(storage::Connection& conn, const std::string& company_id,
                                     const std::string& change_id) {
  return storage::query_int(conn, kChangePendingRequests, company_id, change_id);
}

// Gives no sign whether a row changed: settling a change that is no longer pending passes
// silently.
void settle_change(storage::Connection& conn, const std::string& company_id, const std::string& change_id,
                   std::string_view status, const OptText& decided_by, const OptText& reason) {
  storage::execute(conn, kSettleChange, status, decided_by, reason, company_id, change_id);
}

}  // namespace brevanto::approvals
