#include "approvals/rules.h"

#include <algorithm>

#include "core/error.h"
#include "core/uuid.h"
#include "json/error.h"

namespace brevanto::approvals {
namespace {

constexpr std::string_view kLoadRules =
    "SELECT id, company_id, name, trigger_json, approver_group_id, mode, enabled, sort_order "
    "FROM approval_rules WHERE company_id = ?1 ORDER BY sort_order ASC, name ASC";

std::string text_or_empty(const storage::Row& row, std::string_view column) {
  return row.type(column) == storage::ColumnType::Null ? std::string() : row.text(column);
}

std::int64_t integer_or(const storage::Row& row, std::string_view column, std::int64_t fallback) {
  return row.type(column) == storage::ColumnType::Integer ? row.integer(column) : fallback;
}

bool amount_reached(const core::Decimal& amount, const std::string& side, const core::Transaction& tx) {
  const core::DebitCredit wanted = side == "debit" ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  core::Decimal largest;  // zero when no line is on that side
  for (const core::TransactionLine& line : tx.lines) {
    if (line.debit_credit == wanted && line.amount > largest) largest = line.amount;
  }
  return largest >= amount;
}

}  // namespace

json::RuleTrigger trigger_from_stored(const std::optional<std::string>& text) {
  try {
    return json::read_stored<json::RuleTrigger>(text.value_or("{}"));
  } catch (const json::JsonError&) {
    return json::RuleTrigger{json::RuleTrigger::Journal{}};
  }
}

const char* to_string(ApprovalMode mode) { return mode == ApprovalMode::Hard ? "hard" : "soft"; }

ApprovalMode approval_mode_from(std::string_view text) {
  return text == "hard" ? ApprovalMode::Hard : ApprovalMode::Soft;
}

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

bool trigger_matches(const json::RuleTrigger& trigger, const core::Transaction& tx) {
  using T = json::RuleTrigger;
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

std::vector<const ApprovalRule*> filter_entity_rules(const std::vector<ApprovalRule>& rules,
                                                     std::string_view entity_type, std::string_view operation) {
  std::vector<const ApprovalRule*> kept;
  for (const ApprovalRule& rule : rules) {
    const auto* change = std::get_if<json::RuleTrigger::EntityChange>(&rule.trigger.kind);
    if (!rule.enabled || change == nullptr || change->entity_type != entity_type) continue;
    if (change->operation == "any" || change->operation == operation) kept.push_back(&rule);
  }
  return kept;
}

std::string new_approval_id(std::string_view prefix) { return std::string(prefix) + core::new_uuid_simple(); }

std::string failure_cause(const std::exception& error) {
  if (const auto* domain = dynamic_cast<const core::DomainError*>(&error); domain && !domain->text().empty()) {
    return domain->text();
  }
  return error.what();
}

}  // namespace brevanto::approvals
