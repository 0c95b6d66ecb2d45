// The approval rules of a company: listed by anyone admitted to the company, written by
// holders of "approval.manage_rules". A rule is checked when it is created and again when it
// is changed, and its approver group must exist in the company, so that no rule opens
// requests that nobody can decide.

#include <nlohmann/json.hpp>

#include "api/app_state.h"
#include "approvals/rules.h"
#include "api/body_company.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/approvals_handlers.h"
#include "core/clock.h"
#include "core/unicode.h"
#include "json/error.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kManageRules = "approval.manage_rules";

// Rules with the same sort_order fall back to their name, so the order of the list does not depend
// on how rows are stored.
constexpr std::string_view kListRules =
    "SELECT id, name, trigger_json, approver_group_id, mode, enabled, sort_order, created_at, updated_at "
    "FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC";

// The timestamps are not among the columns, so a new row gets whatever default the table declares
// for them.
constexpr std::string_view kInsertRule =
    "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, enabled, sort_order) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Reads just the columns that check_rule needs; mode, enabled and sort_order are not judged there.
constexpr std::string_view kStoredRule =
    "SELECT name, trigger_json, approver_group_id FROM approval_rules WHERE company_id = ?1 AND id = ?2";

// A member that was not given keeps its column.
constexpr std::string_view kUpdateRule =
    "UPDATE approval_rules SET name = COALESCE(?3, name), trigger_json = COALESCE(?4, trigger_json), "
    "approver_group_id = COALESCE(?5, approver_group_id), mode = COALESCE(?6, mode), "
    "enabled = COALESCE(?7, enabled), sort_order = COALESCE(?8, sort_order), updated_at = ?9 "
    "WHERE company_id = ?1 AND id = ?2";

// The company stands in the condition next to the id, so the id of another company's rule matches
// no row.
constexpr std::string_view kDeleteRule = "DELETE FROM approval_rules WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kGroupExists = "SELECT COUNT(*) FROM groups WHERE company_id = ?1 AND id = ?2";

bool blank(std::string_view text) { return core::trim(text).empty(); }

// The trigger column as plain JSON: null when it holds no valid JSON.
void write_stored_trigger(json::Writer& w, const storage::Row& row) {
  // SQLite types each value, not each column, so the type is asked first. A NULL or non-text value
  // is answered as an empty object; null is left for text that does not parse.
  const std::string text = row.type("trigger_json") == storage::ColumnType::Text ? row.text("trigger_json") : "{}";
  try {
    // The ordered variant keeps the members in the order in which they were stored, where plain
    // nlohmann::json would sort them by key.
    w.free_value(json::read_stored<nlohmann::ordered_json>(text));
  } catch (const json::JsonError&) {
    w.null();
  }
}

void write_rule_row(json::Writer& w, const storage::Row& row) {
  w.begin_object();
  w.key("id");
  w.string(row.text("id"));
  w.key("name");
  w.string(row.text("name"));
  w.key("trigger");
  write_stored_trigger(w, row);
  w.key("approver_group_id");
  write_text_or_empty(w, row, "approver_group_id");
  w.key("mode");
  w.string(row.text("mode"));
  w.key("enabled");
  // A value that is not an integer reads as disabled, and any integer other than 0 as enabled. The
  // sort order below falls back to 0 in the same way.
  w.boolean(row.type("enabled") == storage::ColumnType::Integer && row.integer("enabled") != 0);
  w.key("sort_order");
  w.integer(row.type("sort_order") == storage::ColumnType::Integer ? row.integer("sort_order") : 0);
  w.key("created_at");
  w.string(row.text("created_at"));
  w.key("updated_at");
  w.string(row.text("updated_at"));
  w.end_object();
}

// The message key of the first rule the record breaks: a name and an approver group are
// required, and the trigger's members must make sense for its kind.
std::optional<std::string> validate_rule_payload(const approvals::ApprovalRule& rule) {
  using T = json::RuleTrigger;
  // The order of the checks decides which message the caller sees: a rule with neither a name nor
  // a group is told about the name alone.
  if (blank(rule.name)) return "error.approval.name_required";
  if (blank(rule.approver_group_id)) return "error.approval.group_required";
  // Shared by the two trigger kinds that carry an amount. The amount goes first: -5 with side
  // "both" gives "error.approval.amount_positive", and the side is not looked at.
  const auto amount_and_side = [](const core::Decimal& amount, const std::string& side) -> std::optional<std::string> {
    if (!amount.is_positive()) return "error.approval.amount_positive";
    if (side != "debit" && side != "credit") return "error.approval.side_invalid";
    return std::nullopt;
  };
  if (const auto* journal = std::get_if<T::Journal>(&rule.trigger.kind)) {
    if (blank(journal->journal_id)) return "error.approval.journal_required";
  } else if (const auto* over = std::get_if<T::AmountOver>(&rule.trigger.kind)) {
    return amount_and_side(over->amount, over->side);
  } else if (const auto* both = std::get_if<T::JournalAndAmount>(&rule.trigger.kind)) {
    // The combined kind needs all three members, so the journal is checked here before the amount
    // and side are handed to the shared check.
    if (blank(both->journal_id)) return "error.approval.journal_required";
    return amount_and_side(both->amount, both->side);
  } else {
    // The last kind is taken without a test. A new kind added to the variant without its own
    // branch above would end up here, and std::get would throw std::bad_variant_access.
    const auto& change = std::get<T::EntityChange>(rule.trigger.kind);
    const auto& type = change.entity_type;
    if (type != "ledger_account" && type != "relation" && type != "journal" && type != "company") {
      return "error.approval.entity_type_invalid";
    }
    const auto& op = change.operation;
    if (op != "create" && op != "update" && op != "delete" && op != "any") return "error.approval.operation_invalid";
  }
  return std::nullopt;
}

// The rule checks, then the approver group's existence in the company.
void check_rule(storage::Connection& conn, const approvals::ApprovalRule& rule) {
  // The checks that need no database run first, so a blank group id is reported as missing and not
  // as a group that was not found.
  if (auto key = validate_rule_payload(rule)) throw validation_error(*key);
  // The group is counted within rule.company_id, so company_id must be filled in before the call.
  // A group that exists only in another company counts 0 and is refused.
  if (storage::query_int(conn, kGroupExists, rule.company_id, rule.approver_group_id) == 0) {
    throw validation_error("error.approval.group_not_found");
  }
}

}  // namespace

Reply list_approval_rules(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  auto conn = ctx.app().storage.acquire();
  // Each row is written straight into the open array, so the query has to run between begin_array
  // and end_array. A company without rules gives an empty "items" list.
  storage::query(*conn, kListRules, [&](const storage::Row& row) { write_rule_row(w, row); }, ctx.company);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply create_approval_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::CreateRulePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  // The permission is checked against the company that was just resolved, which is also the one
  // the rule is stored under. Checking another value would let the two drift apart.
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);

  approvals::ApprovalRule rule;
  rule.id = approvals::new_approval_id("aprule_");
  rule.company_id = company;
  // Trimmed before the check, so what is checked is also what is stored: " Large " becomes
  // "Large". The group id is trimmed for the same reason, as it is compared exactly with
  // groups.id.
  rule.name = std::string(core::trim(body.name));
  rule.approver_group_id = std::string(core::trim(body.approver_group_id));
  rule.trigger = body.trigger;
  rule.sort_order = body.sort_order;
  rule.mode = approvals::approval_mode_from(body.mode);
  rule.enabled = body.enabled;

  auto conn = ctx.app().storage.acquire();
  check_rule(*conn, rule);
  // The arguments bind to ?1 to ?8 by position, so their order must follow the column list of
  // kInsertRule.
  storage::execute(*conn, kInsertRule, rule.id, rule.company_id, rule.name, json::to_json(rule.trigger),
                   rule.approver_group_id, to_string(rule.mode), rule.enabled, rule.sort_order);

  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(rule.id);
  w.key("status");
  w.string("created");
  w.end_object();
  return Reply::json(200, w.take());
}

Reply update_approval_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::UpdateRulePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);

  // Stays empty when the body has no trigger and then binds as NULL, which makes COALESCE keep the
  // stored column. The mode and enabled values below work the same way.
  std::optional<std::string> trigger_json;
  if (body.trigger) trigger_json = json::to_json(*body.trigger);
  std::optional<std::string> mode;
  if (body.mode) mode = to_string(approvals::approval_mode_from(*body.mode));

  // The rule as it will stand is checked in the same transaction that changes it.
  storage::DbTransaction db = ctx.app().storage.begin();
  std::optional<approvals::ApprovalRule> merged;
  storage::query(
      db.conn(), kStoredRule,
      [&](const storage::Row& row) {
        // This copy exists for check_rule alone, so it carries only the members that are checked.
        // The UPDATE below takes its values from the body.
        approvals::ApprovalRule rule;
        rule.company_id = company;
        rule.name = body.name.value_or(row.text("name"));
        // A NULL group column becomes an empty string, which the check refuses. Such a rule can be
        // changed only by a body that also names a group.
        rule.approver_group_id = body.approver_group_id.value_or(row.opt_text("approver_group_id").value_or(""));
        // A body without a trigger is judged with the stored one, so even a change of name alone
        // is refused when the stored trigger breaks a rule.
        rule.trigger = body.trigger ? *body.trigger : approvals::trigger_from_stored(row.opt_text("trigger_json"));
        merged = std::move(rule);
      },
      company, body.id);
  // Changing a rule that does not exist changes nothing and is no failure.
  if (!merged) return Reply::status_json("updated");
  // Throws before the UPDATE is run, so a refused change writes nothing.
  check_rule(db.conn(), *merged);
  std::optional<std::int64_t> enabled;
  // An explicit false becomes 0, not NULL, so COALESCE writes it and the rule is switched off.
  if (body.enabled) enabled = *body.enabled ? 1 : 0;
  storage::execute(db.conn(), kUpdateRule, company, body.id, body.name, trigger_json, body.approver_group_id, mode,
                   enabled, body.sort_order, core::format_rfc3339_utc(core::now()));
  db.commit();
  return Reply::status_json("updated");
}

Reply delete_approval_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::IdPayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  // The connection is a temporary that lives until the end of this statement. No row count is
  // looked at, so the answer does not tell whether a rule was there.
  storage::execute(*ctx.app().storage.acquire(), kDeleteRule, company, body.id);
  return Reply::status_json("deleted");
}

}  // namespace brevanto::api
