#pragma once
// The trigger of an approval rule: one JSON object tagged by `type`, written as
// {"type":"amount_over","amount":"250.00","side":"debit"}. The reader takes the
// members in any order (the tag may come last) and the array form
// ["amount_over","250.00","debit"]. Stored in approval_rules.trigger_json.

#include <string>
#include <variant>

#include "core/decimal.h"
#include "json/record.h"

namespace brevanto::json {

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

template <>
struct JsonCustom<RuleTrigger> {
  static void read(Reader& r, RuleTrigger& out);
  static void write(Writer& w, const RuleTrigger& trigger);
};

}  // namespace brevanto::json
