// Approval requests: what waits for the caller's groups, its count for the sidebar badge,
// the history of one transaction, and the decision on one request. Who may decide is settled
// by membership of the request's group alone; the caller is the user of the request's
// session (an API key alone has none).

#include <cstdlib>
#include <map>

#include "api/app_state.h"
#include "approvals/apply.h"
#include "approvals/rules.h"
#include "api/body_company.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/approvals_handlers.h"
#include "core/clock.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// The body of a decision. The decision is a plain string here and is checked in decide_approval,
// where "Approve" with a capital is refused like any other word.
struct DecidePayload {
  std::optional<std::string> company_id;
  std::string id;
  std::string decision;  // "approve" or "reject", exactly
  std::optional<std::string> reason;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
// The specialization sits in the namespace of its primary template, which is why brevanto::api is
// closed above and opened again below.
template <>
struct JsonRecord<api::DecidePayload> {
  using T = api::DecidePayload;
  static constexpr std::string_view name = "DecidePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::decision>("decision"),
      field<&T::reason>("reason", kDefaulted),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// A fragment, not a whole statement: the outer query must name approval_requests "ar" and bind ?1
// to the company and ?2 to the user. The list and the count both use it, so they apply the same
// group test.
constexpr std::string_view kCallerGroups =
    "ar.required_group_id IN (SELECT group_id FROM user_groups WHERE company_id = ?1 AND user_id = ?2)";

// A request points at a booking or at a pending change, so both are LEFT joined and the columns of
// the absent one come back NULL. A transaction_id of 0 means no booking. The oldest request comes
// first, and rowid settles the order of equal created_at values.
const std::string kPendingList =
    "SELECT ar.id, ar.transaction_id, ar.pending_change_id, ar.rule_id, ar.mode, ar.required_group_id, ar.status, "
    "ar.created_at, r.name AS rule_name, t.date AS tx_date, t.description AS tx_desc, t.journal_id, t.is_posted, "
    "pc.entity_type AS pc_entity_type, pc.operation AS pc_operation, pc.entity_id AS pc_entity_id, "
    "pc.payload_json AS pc_payload FROM approval_requests ar "
    "INNER JOIN approval_rules r ON r.company_id = ar.company_id AND r.id = ar.rule_id "
    "LEFT JOIN transactions t ON t.company_id = ar.company_id AND t.id = ar.transaction_id AND ar.transaction_id <> 0 "
    "LEFT JOIN pending_changes pc ON pc.company_id = ar.company_id AND pc.id = ar.pending_change_id "
    "WHERE ar.company_id = ?1 AND ar.status = 'pending' AND " + std::string(kCallerGroups) +
    " ORDER BY ar.created_at ASC, ar.rowid ASC";

// The ids are bound as one JSON array, however many transactions the list holds.
constexpr std::string_view kDebitLines =
    "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 AND debit_credit = 'Debit' "
    "AND transaction_id IN (SELECT value FROM json_each(?2))";

const std::string kPendingCount =
    "SELECT COUNT(*) FROM approval_requests ar WHERE ar.company_id = ?1 AND ar.status = 'pending' AND " +
    std::string(kCallerGroups);

// Users and groups are LEFT joined so that an undecided request, whose decided_by is still NULL,
// keeps its place in the history without a name for the decider.
constexpr std::string_view kHistory =
    "SELECT ar.id, ar.rule_id, r.name AS rule_name, ar.mode, ar.required_group_id, g.name AS required_group_name, "
    "ar.status, ar.decided_by, u.display_name AS decided_by_name, ar.decided_at, ar.decision_reason, ar.created_at "
    "FROM approval_requests ar INNER JOIN approval_rules r ON r.company_id = ar.company_id AND r.id = ar.rule_id "
    "LEFT JOIN users u ON u.id = ar.decided_by "
    "LEFT JOIN groups g ON g.company_id = ar.company_id AND g.id = ar.required_group_id "
    "WHERE ar.company_id = ?1 AND ar.transaction_id = ?2 ORDER BY ar.created_at ASC, ar.rowid ASC";

constexpr std::string_view kRequest =
    "SELECT transaction_id, pending_change_id, mode, required_group_id, status FROM approval_requests "
    "WHERE company_id = ?1 AND id = ?2";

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

// Sets the flag without any test of its own; kOpenHardRequests must have counted 0 in the same
// transaction first.
constexpr std::string_view kPost = "UPDATE transactions SET is_posted = 1 WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kChange =
    "SELECT entity_type, operation, entity_id, payload_json, status FROM pending_changes "
    "WHERE company_id = ?1 AND id = ?2";

// Refusals need no count here: a refusal turns the change itself to 'rejected', and
// decide_approval looks at the change's status before it runs this query.
constexpr std::string_view kChangePendingRequests =
    "SELECT COUNT(*) FROM approval_requests WHERE company_id = ?1 AND pending_change_id = ?2 AND status = 'pending'";

// The status test keeps a change that is already settled from being overwritten.
constexpr std::string_view kRejectChange =
    "UPDATE pending_changes SET status = 'rejected', decided_at = datetime('now'), decided_by = ?1, "
    "decision_reason = ?2 WHERE company_id = ?3 AND id = ?4 AND status = 'pending'";

// ?3 receives the failure text of the attempt to apply the change, so decision_reason is NULL when
// the change was applied.
constexpr std::string_view kSettleChange =
    "UPDATE pending_changes SET status = ?1, decided_at = datetime('now'), decided_by = ?2, decision_reason = ?3 "
    "WHERE company_id = ?4 AND id = ?5 AND status = 'pending'";

// Empty when the request has no session user.
std::string caller_of(const RequestContext& ctx) {
  return session_user_id(ctx.app().storage, ctx.request.headers).value_or("");
}

// Used for decided_by: an absent caller is stored as NULL, which the history then writes as null
// and not as "".
std::optional<std::string> null_if_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

using DebitTotals = std::map<std::int64_t, core::Decimal>;

// Summed exactly per transaction; an amount that is no decimal adds nothing, and a failed
// read leaves every total at zero.
DebitTotals debit_totals(const storage::SqliteStorage& storage, const std::string& company,
                         const std::vector<std::int64_t>& ids) {
  DebitTotals totals;
  // Without ids there is nothing to sum, so no connection is taken.
  if (ids.empty()) return totals;
  json::Writer list;
  list.begin_array();
  for (std::int64_t id : ids) list.integer(id);
  list.end_array();
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, kDebitLines,
        [&](const storage::Row& row) {
          // The first debit line of a transaction creates its entry and later ones add to it:
          // lines of 100.10 and 20.05 give 120.15. A transaction without debit lines gets no entry
          // at all.
          core::Decimal& total = totals[row.integer_at(0)];
          if (auto amount = core::Decimal::try_parse(row.text_at(1).value_or(""))) total += *amount;
        },
        company, list.text());
  } catch (const std::exception&) {
    // A read that breaks off may already have added some lines; clearing keeps a partial sum from
    // being shown as the total.
    totals.clear();
  }
  return totals;
}

// The exact total as a JSON floating-point number, as the front-end shows it.
double as_double(const core::Decimal& value) {
  // Going through the decimal's text means the rounding to binary happens once, after the exact
  // sum. strtod leaves end at the start of the text when it can read no number, and the result is
  // then 0.
  const std::string text = value.to_string();
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? 0 : d;
}

// One row of the pending list, read in full before the totals are asked for.
struct PendingItem {
  std::string id;
  // Stays 0 when the column holds no integer; an item with 0 is left out of the query for totals.
  std::int64_t transaction_id = 0;
  std::optional<std::string> pending_change_id;
  std::string rule_id, rule_name, mode, required_group_id, status, created_at;
  // These come from the joined booking and are empty when the request has none.
  std::optional<std::string> tx_date, tx_description, journal_id;
  std::optional<bool> is_posted;
  // These come from the joined pending change and are empty when the request has none.
  std::optional<std::string> entity_type, operation, entity_id, payload;
};

PendingItem read_pending(const storage::Row& row) {
  PendingItem item;
  item.id = row.text("id");
  if (row.type("transaction_id") == storage::ColumnType::Integer) item.transaction_id = row.integer("transaction_id");
  item.pending_change_id = row.opt_text("pending_change_id");
  item.rule_id = row.text("rule_id");
  item.rule_name = row.text("rule_name");
  item.mode = row.text("mode");
  item.required_group_id = row.opt_text("required_group_id").value_or("");
  item.status = row.text("status");
  item.created_at = row.text("created_at");
  item.tx_date = row.opt_text("tx_date");
  item.tx_description = row.opt_text("tx_desc");
  item.journal_id = row.opt_text("journal_id");
  // The type is tested first because the column is NULL when no booking was joined; is_posted then
  // stays empty, which is not the same as false.
  if (row.type("is_posted") == storage::ColumnType::Integer) item.is_posted = row.integer("is_posted") != 0;
  item.entity_type = row.opt_text("pc_entity_type");
  item.operation = row.opt_text("pc_operation");
  item.entity_id = row.opt_text("pc_entity_id");
  item.payload = row.opt_text("pc_payload");
  return item;
}

// The key is written in both cases, so readers find the member present and null when there is no
// value.
void write_optional(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

// The presence of pending_change_id alone decides the kind: with it the item is "entity" and
// transaction_id goes out as null, whatever the row held; without it the item is "transaction" and
// the id is written.
void write_pending(json::Writer& w, const PendingItem& item, const DebitTotals& totals) {
  const bool of_change = item.pending_change_id.has_value();
  w.begin_object();
  w.key("id");
  w.string(item.id);
  w.key("transaction_id");
  if (of_change) {
    w.null();
  } else {
    w.integer(item.transaction_id);
  }
  write_optional(w, "pending_change_id", item.pending_change_id);
  w.key("kind");
  w.string(of_change ? "entity" : "transaction");
  w.key("rule_id");
  w.string(item.rule_id);
  w.key("rule_name");
  w.string(item.rule_name);
  w.key("mode");
  w.string(item.mode);
  w.key("required_group_id");
  w.string(item.required_group_id);
  w.key("status");
  w.string(item.status);
  w.key("created_at");
  w.string(item.created_at);
  write_optional(w, "tx_date", item.tx_date);
  write_optional(w, "tx_description", item.tx_description);
  write_optional(w, "journal_id", item.journal_id);
  w.key("is_posted");
  if (item.is_posted) {
    w.boolean(*item.is_posted);
  } else {
    w.null();
  }
  w.key("debit_total");
  // An id without an entry shows 0, as for a booking with no debit lines or after a failed read of
  // the totals.
  const auto total = totals.find(item.transaction_id);
  w.number(total == totals.end() ? 0.0 : as_double(total->second));
  write_optional(w, "entity_type", item.entity_type);
  write_optional(w, "operation", item.operation);
  write_optional(w, "entity_id", item.entity_id);
  write_optional(w, "payload", item.payload);
  w.end_object();
}

// The member names are the column names of kHistory, so renaming an alias there changes the JSON
// or breaks the lookup here.
void write_history_row(json::Writer& w, const storage::Row& row) {
  w.begin_object();
  for (const char* column : {"id", "rule_id", "rule_name", "mode"}) {
    w.key(column);
    w.string(row.text(column));
  }
  w.key("required_group_id");
  write_text_or_empty(w, row, "required_group_id");
  w.key("required_group_name");
  write_text_or_empty(w, row, "required_group_name");
  w.key("status");
  w.string(row.text("status"));
  for (const char* column : {"decided_by", "decided_by_name", "decided_at", "decision_reason"}) {
    w.key(column);
    write_text_or_null(w, row, column);
  }
  w.key("created_at");
  w.string(row.text("created_at"));
  w.end_object();
}

}  // namespace

// Works in three steps: the rows are read into items, one query fetches the debit totals of all
// their bookings, and the JSON is written from both.
Reply list_pending_approvals(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  std::vector<PendingItem> items;
  {
    // The block limits the life of this connection, so it is given up before debit_totals acquires
    // its own.
    auto conn = storage.acquire();
    storage::query(
        *conn, kPendingList, [&](const storage::Row& row) { items.push_back(read_pending(row)); }, ctx.company,
        caller_of(ctx));
  }
  std::vector<std::int64_t> ids;
  for (const PendingItem& item : items) {
    if (item.transaction_id != 0) ids.push_back(item.transaction_id);
  }
  const DebitTotals totals = debit_totals(storage, ctx.company, ids);
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const PendingItem& item : items) write_pending(w, item, totals);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply count_pending_approvals(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  // The badge is on when the company has stored no setting. Only "1" and "true" switch it on, so a
  // stored "yes" or "TRUE" counts as off.
  const std::string badge = storage::get_setting(storage, ctx.company, "approval.notify.in_app", "true");
  const bool in_app = badge == "1" || badge == "true";
  std::int64_t count = 0;
  if (in_app) {
    const std::string user = caller_of(ctx);
    // Without a user there are no groups to match, so the count stays 0 and no query runs.
    if (!user.empty()) {
      try {
        count = storage::query_int(*storage.acquire(), kPendingCount, ctx.company, user);
      } catch (const std::exception&) {
        count = 0;  // the badge stays empty rather than failing the page
      }
    }
  }
  json::Writer w;
  w.begin_object();
  w.key("count");
  w.integer(count);
  // Lets the reader tell a badge that is switched off from one with nothing waiting, as the count
  // is 0 in both cases.
  w.key("in_app");
  w.boolean(in_app);
  w.end_object();
  return Reply::json(200, w.take());
}

// Rows go straight into the writer, as no second query is needed. A transaction without requests
// gives an empty items array, and a failed query leaves by exception before a reply is built.
Reply list_transaction_approvals(RequestContext& ctx) {
  const auto filter = query<json::TransactionIdQuery<std::int64_t>>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn, kHistory, [&](const storage::Row& row) { write_history_row(w, row); }, ctx.company,
      filter.transaction_id);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

namespace {

// The columns a decision depends on, copied out of the row so that they outlive the connection
// they were read on.
struct StoredRequest {
  std::int64_t transaction_id = 0;
  std::optional<std::string> pending_change_id;
  std::string mode;
  std::string required_group_id;
  std::string status;
};

struct StoredChange {
  std::string entity_type;
  std::string operation;
  // Kept optional so that a NULL in the column reaches apply_pending_change as such and not as an
  // empty id.
  std::optional<std::string> entity_id;
  std::string payload_json;
  std::string status;
};

// Empty when the company has no request with this id; the company is part of the search, so an id
// of another company is not found either.
std::optional<StoredRequest> load_request(storage::Connection& conn, const std::string& company, const std::string& id) {
  std::optional<StoredRequest> request;
  storage::query(
      conn, kRequest,
      [&](const storage::Row& row) {
        request = StoredRequest{row.integer("transaction_id"), row.opt_text("pending_change_id"), row.text("mode"),
                                row.opt_text("required_group_id").value_or(""), row.text("status")};
      },
      company, id);
  return request;
}

// Runs on the connection it is given, so that within decide_approval it reads inside the open
// transaction.
std::optional<StoredChange> load_change(storage::Connection& conn, const std::string& company, const std::string& id) {
  std::optional<StoredChange> change;
  storage::query(
      conn, kChange,
      [&](const storage::Row& row) {
        change = StoredChange{row.text("entity_type"), row.text("operation"), row.opt_text("entity_id"),
                              row.text("payload_json"), row.text("status")};
      },
      company, id);
  return change;
}

}  // namespace

// Works in three stages: checks on a plain connection, then the decision with its direct effects
// in one transaction, then, after the commit, the carrying out of a change that the decision has
// freed. The early checks give precise errors; the one that holds against a second decision is the
// update inside the transaction.
Reply decide_approval(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<DecidePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  if (body.decision != "approve" && body.decision != "reject") throw validation_error("error.approval.decision_invalid");
  const std::string new_status = body.decision == "approve" ? "approved" : "rejected";
  const bool approve = new_status == "approved";
  const std::string caller = caller_of(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;

  std::optional<StoredRequest> request;
  {
    auto conn = storage.acquire();
    request = load_request(*conn, company, body.id);
    if (!request) throw core::DomainError::not_found("ApprovalRequest", body.id);
    if (request->status != "pending") throw validation_error("error.approval.already_decided");
    // A request that names no group can be decided by nobody. Otherwise the caller must belong to
    // the group within this company.
    if (request->required_group_id.empty() ||
        storage::query_int(*conn, kMembership, company, caller, request->required_group_id) == 0) {
      throw validation_error("error.approval.group_mismatch");
    }
  }

  // The decision, the posting of a booking it frees and the fate of a pending change it settles
  // are judged on one committed state: writers queue on this transaction.
  std::optional<StoredChange> change;
  bool apply_change = false;
  {
    storage::DbTransaction db = storage.begin();
    storage::Connection& conn = db.conn();
    storage::execute(conn, kDecide, new_status, null_if_empty(caller), core::format_rfc3339_utc(core::now()),
                     body.reason, company, body.id);
    // Another decision may have been committed since the status was read above. The update then
    // matches no row, and throwing before the commit leaves nothing of this decision behind.
    if (conn.changes() == 0) throw validation_error("error.approval.already_decided");
    if (!request->pending_change_id) {
      // With two hard requests on a booking, the first approval still counts 1 open and posts
      // nothing; the second counts 0 and posts it. Had the other been rejected, the count would
      // stay at 1 and the booking unposted. A request of another mode never posts.
      if (approve && request->mode == "hard" &&
          storage::query_int(conn, kOpenHardRequests, company, request->transaction_id) == 0) {
        storage::execute(conn, kPost, company, request->transaction_id);
      }
    } else if ((change = load_change(conn, company, *request->pending_change_id)) && change->status == "pending") {
      // One refusal settles the whole change at once, even while other requests for it wait. A
      // later approval then finds the change no longer pending and does not carry it out.
      if (!approve) {
        storage::execute(conn, kRejectChange, null_if_empty(caller), body.reason, company, *request->pending_change_id);
      } else {
        // Only the decision that leaves no request of the change pending carries it out.
        apply_change = storage::query_int(conn, kChangePendingRequests, company, *request->pending_change_id) == 0;
      }
    }
    db.commit();
  }

  if (request->pending_change_id && !change) {
    throw core::DomainError::not_found("PendingChange", *request->pending_change_id);
  }
  // Done after the commit because apply_pending_change takes the storage and not the open
  // connection, so it is no part of the transaction above. A text in its result is the reason for
  // failure; no text means success.
  if (apply_change) {
    const std::optional<std::string> failure = approvals::apply_pending_change(
        storage, company, change->entity_type, change->operation, change->entity_id, change->payload_json);
    // A change that could not be applied ends as "rejected" with the failure text as its reason,
    // while the request itself stays approved.
    storage::execute(*storage.acquire(), kSettleChange, failure ? "rejected" : "applied", null_if_empty(caller),
                     failure, company, *request->pending_change_id);
  }
  // The reply names the decision on the request; how an applied change turned out is recorded in
  // pending_changes.
  return Reply::status_json(new_status);
}

}  // namespace brevanto::api
