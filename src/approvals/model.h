#pragma once
// The records of approvals: rules with their triggers, the bodies that create and change a
// rule, and what the request lists show.
//
// Requests move "pending" -> "approved" | "rejected" | "cancelled"; pending changes
// "pending" -> "applied" | "rejected". A request whose transaction_id is 0 belongs to the
// pending change named by its pending_change_id.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::approvals {

using OptText = std::optional<std::string>;

// When a rule asks for a decision: one JSON object tagged by `type` on the wire and in
// approval_rules.trigger_json (see wire.h).
struct RuleTrigger {
  struct Journal {
    std::string journal_id;
    friend bool operator==(const Journal&, const Journal&) = default;
  };
  struct AmountOver {
    core::Decimal amount;
    std::string side;
    friend bool operator==(const AmountOver&, const AmountOver&) = default;
  };
  struct JournalAndAmount {
    std::string journal_id;
    core::Decimal amount;
    std::string side;
    friend bool operator==(const JournalAndAmount&, const JournalAndAmount&) = default;
  };
  struct EntityChange {
    std::string entity_type;
    std::string operation;
    friend bool operator==(const EntityChange&, const EntityChange&) = default;
  };

  // In declaration order: the tags "journal", "amount_over", "journal_and_amount",
  // "entity_change".
  std::variant<Journal, AmountOver, JournalAndAmount, EntityChange> kind;

  friend bool operator==(const RuleTrigger&, const RuleTrigger&) = default;
};

// A soft rule lets the booking or change through and asks for a review afterwards; a hard
// rule holds it until it is approved. A rule body's mode is "hard" or "soft" (any other text
// counts as soft).
enum class ApprovalMode { Soft, Hard };

struct ApprovalRule {
  std::string id;
  std::string company_id;
  std::string name;
  RuleTrigger trigger;
  std::string approver_group_id;  // empty when the rule names none
  ApprovalMode mode = ApprovalMode::Soft;
  bool enabled = false;
  std::int64_t sort_order = 0;
};

struct CreateRulePayload {  // POST /approvals/rules/create
  OptText company_id;
  std::string name;
  RuleTrigger trigger;
  std::string approver_group_id;
  std::string mode;  // "soft" or "hard"
  bool enabled = true;
  std::int64_t sort_order = 0;

  friend bool operator==(const CreateRulePayload&, const CreateRulePayload&) = default;
};

struct UpdateRulePayload {  // POST /approvals/rules/update: members left out stay unchanged
  std::string id;
  OptText company_id;
  OptText name;
  std::optional<RuleTrigger> trigger;
  OptText approver_group_id;
  OptText mode;
  std::optional<bool> enabled;
  std::optional<std::int64_t> sort_order;

  friend bool operator==(const UpdateRulePayload&, const UpdateRulePayload&) = default;
};

// The texts a decision takes, "approve" and "reject", exactly; others are refused.
enum class Decision { Approve, Reject };

struct DecidePayload {  // POST /approvals/decide
  OptText company_id;
  std::string id;
  std::string decision;  // a Decision's text
  OptText reason;
};

// A rule as the rules list shows it, columns as stored.
struct RuleListing {
  std::string id;
  std::string name;
  nlohmann::ordered_json trigger;  // the stored text read as plain JSON ("{}" when the column holds no
                                   // text), null when it is no JSON
  std::string approver_group_id;
  std::string mode;
  bool enabled = false;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
};

// One pending request that waits for the caller's groups, with its booking or its change.
struct PendingRequest {
  std::string id;
  std::int64_t transaction_id = 0;
  OptText pending_change_id;
  std::string rule_id, rule_name, mode, required_group_id, status, created_at;
  std::optional<core::Date> tx_date;
  OptText tx_description, journal_id;
  std::optional<bool> is_posted;
  OptText entity_type, operation, entity_id, payload;
};

// The debit lines of each listed booking, summed exactly.
using DebitTotals = std::map<std::int64_t, core::Decimal>;

struct PendingList {
  std::vector<PendingRequest> items;
  DebitTotals debit_totals;
};

struct PendingCount {
  std::int64_t count = 0;
  bool in_app = false;  // the badge is switched on for the company
};

// One request of a booking's history, with the names of its rule, group and decider.
struct RequestHistoryItem {
  std::string id, rule_id, rule_name, mode, required_group_id, required_group_name, status;
  OptText decided_by, decided_by_name, decided_at, decision_reason;
  std::string created_at;
};

}  // namespace brevanto::approvals
