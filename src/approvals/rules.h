#pragma once
// Approval rules: when a booking or a master-data change needs a decision (the trigger),
// which group decides (approver_group_id) and how strictly (see ApprovalMode), and how a
// rule is checked, created, changed and deleted.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "approvals/model.h"
#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

const char* to_string(ApprovalMode mode);  // "soft", "hard"
// Only the exact text "hard" is hard; every other text, "HARD" included, is soft.
ApprovalMode approval_mode_from(std::string_view text);

// A stored trigger_json (NULL reads as "{}"); text that cannot be read becomes a journal
// trigger with an empty journal id, which matches no real booking and no change.
RuleTrigger trigger_from_stored(const std::optional<std::string>& text);

// Whether the trigger applies to the booking. An amount trigger looks at the largest line
// amount (never the base amount) on its side: "debit" exactly, any other text is credit.
bool trigger_matches(const RuleTrigger& trigger, const core::Transaction& tx);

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

// The message key of the first check the rule fails: a name and an approver group are
// required, and the trigger's members must make sense for its kind (a side that is neither
// "debit" nor "credit" is refused naming both: "error.approval.side_invalid|allowed=debit,credit").
std::optional<std::string> rule_refusal(const ApprovalRule& rule);

// ---- writing rules (listing and deleting are store.h's list_rules and delete_rule) --------
// Refusals are DomainError::validation with the message key ("error.approval.name_required",
// ..., "error.approval.group_not_found" when the approver group is not one of the company's).

// Stores a new rule (name and group trimmed, any mode text but "hard" soft, a trigger's amount
// held by core::book_amount naming "trigger.amount") after the checks; returns its id
// ("aprule_...").
std::string create_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                        const CreateRulePayload& body);

// Changes the given members of a rule; the rule as it will stand is checked in the same
// transaction that changes it. A rule that does not exist is no failure: nothing changes.
void update_rule(const storage::SqliteStorage& storage, const std::string& company_id, const UpdateRulePayload& body);

}  // namespace brevanto::approvals
