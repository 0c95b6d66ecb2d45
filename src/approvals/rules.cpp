/*
 * Decides which approval rules apply to a booking or a master-data change, and creates and changes
 * the rules themselves. Matching works on rules already in memory and reads no database; disabled
 * rules drop out in both filters. Writing goes through held_trigger for the amount and then
 * check_rule, which joins the checks of rule_refusal with a lookup of the approver group. The
 * checks run on the same connection as the write that follows, and a refusal is thrown before
 * anything is written.
 */
#include "approvals/rules.h"

#include <algorithm>

#include "approvals/store.h"
#include "approvals/wire.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "core/validation.h"
#include "json/error.h"

namespace brevanto::approvals {
namespace {

bool blank(std::string_view text) { return core::trim(text).empty(); }

// The rule checks, then the approver group's existence in the company.
void check_rule(storage::Connection& conn, const ApprovalRule& rule) {
  // The checks on the rule's own members come first, so the database is asked only about a rule
  // that passes them.
  if (auto key = rule_refusal(rule)) throw core::DomainError::validation(*key);
  if (!group_exists(conn, rule.company_id, rule.approver_group_id)) {
    throw core::DomainError::validation("error.approval.group_not_found");
  }
}

// Looks at single lines, not at their sum: debit lines of 60.00 and 50.00 reach an amount of
// 60.00, but not one of 100.00, although they add up to 110.00.
bool amount_reached(const core::Decimal& amount, const std::string& side, const core::Transaction& tx) {
  const core::DebitCredit wanted = side == "debit" ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  core::Decimal largest;  // zero when no line is on that side
  for (const core::TransactionLine& line : tx.lines) {
    if (line.debit_credit == wanted && line.amount > largest) largest = line.amount;
  }
  return largest >= amount;
}

// A trigger's amount is compared with booked amounts, and kept as they are: in cents.
RuleTrigger held_trigger(RuleTrigger trigger) {
  using T = RuleTrigger;
  if (auto* over = std::get_if<T::AmountOver>(&trigger.kind)) {
    over->amount = core::book_amount(over->amount, "trigger.amount");
  }
  if (auto* both = std::get_if<T::JournalAndAmount>(&trigger.kind)) {
    both->amount = core::book_amount(both->amount, "trigger.amount");
  }
  return trigger;
}

}  // namespace

RuleTrigger trigger_from_stored(const std::optional<std::string>& text) {
  try {
    return json::read_stored<RuleTrigger>(text.value_or("{}"));
  } catch (const json::JsonError&) {
    // The stand-by trigger keeps the rule loadable: one unreadable text does not stop the
    // company's other rules from being read.
    return RuleTrigger{RuleTrigger::Journal{}};
  }
}

const char* to_string(ApprovalMode mode) { return mode == ApprovalMode::Hard ? "hard" : "soft"; }

ApprovalMode approval_mode_from(std::string_view text) {
  return text == "hard" ? ApprovalMode::Hard : ApprovalMode::Soft;
}

bool trigger_matches(const RuleTrigger& trigger, const core::Transaction& tx) {
  using T = RuleTrigger;
  if (const auto* journal = std::get_if<T::Journal>(&trigger.kind)) return tx.journal_id == journal->journal_id;
  if (const auto* over = std::get_if<T::AmountOver>(&trigger.kind)) return amount_reached(over->amount, over->side, tx);
  if (const auto* both = std::get_if<T::JournalAndAmount>(&trigger.kind)) {
    return tx.journal_id == both->journal_id && amount_reached(both->amount, both->side, tx);
  }
  return false;  // an entity-change trigger never applies to a booking
}

std::vector<ApprovalRule> filter_matching_rules(const std::vector<ApprovalRule>& rules, const core::Transaction& tx) {
  std::vector<ApprovalRule> kept;
  for (const ApprovalRule& rule : rules) {
    if (rule.enabled && trigger_matches(rule.trigger, tx)) kept.push_back(rule);
  }
  return kept;
}

// The result points into rules instead of copying them, so the caller keeps that vector alive and
// unchanged while it uses the pointers.
std::vector<const ApprovalRule*> filter_entity_rules(const std::vector<ApprovalRule>& rules,
                                                     std::string_view entity_type, std::string_view operation) {
  std::vector<const ApprovalRule*> kept;
  for (const ApprovalRule& rule : rules) {
    const auto* change = std::get_if<RuleTrigger::EntityChange>(&rule.trigger.kind);
    if (!rule.enabled || change == nullptr || change->entity_type != entity_type) continue;
    // A rule for "any" matches create, update and delete alike; the entity type has no such
    // wildcard.
    if (change->operation == "any" || change->operation == operation) kept.push_back(&rule);
  }
  return kept;
}

std::string new_approval_id(std::string_view prefix) { return std::string(prefix) + core::new_uuid_simple(); }

std::string failure_cause(const std::exception& error) {
  // A DomainError with an empty text falls through to what(), like any other exception.
  if (const auto* domain = dynamic_cast<const core::DomainError*>(&error); domain && !domain->text().empty()) {
    return domain->text();
  }
  return error.what();
}

std::optional<std::string> rule_refusal(const ApprovalRule& rule) {
  using T = RuleTrigger;
  if (blank(rule.name)) return "error.approval.name_required";
  if (blank(rule.approver_group_id)) return "error.approval.group_required";
  // Shared by the two triggers that carry an amount. The amount is looked at first, so with amount
  // 0 and side "left" the answer is the amount's key.
  const auto amount_and_side = [](const core::Decimal& amount, const std::string& side) -> std::optional<std::string> {
    if (!amount.is_positive()) return "error.approval.amount_positive";
    if (side != "debit" && side != "credit") return "error.approval.side_invalid|allowed=debit,credit";
    return std::nullopt;
  };
  if (const auto* journal = std::get_if<T::Journal>(&rule.trigger.kind)) {
    if (blank(journal->journal_id)) return "error.approval.journal_required";
  } else if (const auto* over = std::get_if<T::AmountOver>(&rule.trigger.kind)) {
    return amount_and_side(over->amount, over->side);
  } else if (const auto* both = std::get_if<T::JournalAndAmount>(&rule.trigger.kind)) {
    if (blank(both->journal_id)) return "error.approval.journal_required";
    return amount_and_side(both->amount, both->side);
  } else {
    // The last alternative of the variant; a new trigger kind needs its own branch above, as
    // std::get would throw for it.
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

std::string create_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                        const CreateRulePayload& body) {
  ApprovalRule rule;
  rule.id = new_approval_id("aprule_");
  rule.company_id = company_id;
  rule.name = std::string(core::trim(body.name));
  rule.approver_group_id = std::string(core::trim(body.approver_group_id));
  // Converted before check_rule runs, so that the check judges the amount that will be stored.
  rule.trigger = held_trigger(body.trigger);
  rule.sort_order = body.sort_order;
  rule.mode = approval_mode_from(body.mode);
  rule.enabled = body.enabled;

  auto conn = storage.acquire();
  check_rule(*conn, rule);
  insert_rule(*conn, rule);
  return rule.id;
}

// Works on two views of the change: columns holds just the given members for the update, merged
// holds the rule as it will stand for the check. Blank text for the group, for instance, is
// refused even when nothing else is sent.
void update_rule(const storage::SqliteStorage& storage, const std::string& company_id, const UpdateRulePayload& body) {
  const std::optional<RuleTrigger> trigger = body.trigger ? std::optional(held_trigger(*body.trigger)) : std::nullopt;
  RuleColumns columns;
  columns.name = body.name;
  if (trigger) columns.trigger_json = json::to_json(*trigger);
  columns.approver_group_id = body.approver_group_id;
  if (body.mode) columns.mode = to_string(approval_mode_from(*body.mode));
  columns.enabled = body.enabled;
  columns.sort_order = body.sort_order;

  storage::DbTransaction db = storage.begin();
  std::optional<ApprovalRule> merged = stored_rule(db.conn(), company_id, body.id);
  // Leaving here drops the transaction without a commit; nothing has been written yet.
  if (!merged) return;
  if (body.name) merged->name = *body.name;
  if (body.approver_group_id) merged->approver_group_id = *body.approver_group_id;
  // Mode, enabled and sort_order are not merged, since check_rule reads none of them.
  if (trigger) merged->trigger = *trigger;
  check_rule(db.conn(), *merged);
  columns.updated_at = core::format_rfc3339_utc(core::now());
  update_rule_columns(db.conn(), company_id, body.id, columns);
  db.commit();
}

}  // namespace brevanto::approvals
