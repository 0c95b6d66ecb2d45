#pragma once
// Approval rules: when a booking or a master-data change needs a decision (the trigger),
// which group decides (approver_group_id) and how strictly (a soft rule lets it through
// and asks for a review afterwards; a hard rule holds it until it is approved).
//
// Requests move "pending" -> "approved" | "rejected" | "cancelled"; pending changes
// "pending" -> "applied" | "rejected". A request whose transaction_id is 0 belongs to the
// pending change named by its pending_change_id.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "json/rule_trigger.h"
#include "storage/sqlite.h"

namespace brevanto::approvals {

enum class ApprovalMode { Soft, Hard };

const char* to_string(ApprovalMode mode);  // "soft", "hard"
// Only the exact text "hard" is hard; every other text, "HARD" included, is soft.
ApprovalMode approval_mode_from(std::string_view text);

struct ApprovalRule {
  std::string id;
  std::string company_id;
  std::string name;
  json::RuleTrigger trigger;
  std::string approver_group_id;  // empty when the rule names none
  ApprovalMode mode = ApprovalMode::Soft;
  bool enabled = false;
  std::int64_t sort_order = 0;
};

// A stored trigger_json (NULL reads as "{}"); text that cannot be read becomes a journal
// trigger with an empty journal id, which matches no real booking and no change.
json::RuleTrigger trigger_from_stored(const std::optional<std::string>& text);

// Every rule of the company, disabled ones too, by sort_order and then name (byte order).
// Throws DomainError::storage.
std::vector<ApprovalRule> load_approval_rules(storage::Connection& conn, const std::string& company_id);

// Whether the trigger applies to the booking. An amount trigger looks at the largest line
// amount (never the base amount) on its side: "debit" exactly, any other text is credit.
bool trigger_matches(const json::RuleTrigger& trigger, const core::Transaction& tx);

// The enabled rules whose trigger applies to the booking, in the given order.
std::vector<ApprovalRule> filter_matching_rules(const std::vector<ApprovalRule>& rules, const core::Transaction& tx);

// The enabled entity-change rules for this entity type whose operation is the given one or
// "any", in the given order.
std::vector<const ApprovalRule*> filter_entity_rules(const std::vector<ApprovalRule>& rules,
                                                     std::string_view entity_type, std::string_view operation);

// "apr_", "pc_" or "aprule_" followed by the 32 hexadecimal digits of a random UUID.
std::string new_approval_id(std::string_view prefix);

// The text of a failure for the gates' and the apply step's own failure texts: the
// DomainError's text (SQLite's message for storage errors), else what().
std::string failure_cause(const std::exception& error);

}  // namespace brevanto::approvals
