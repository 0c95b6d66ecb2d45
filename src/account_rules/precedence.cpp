/*
 * Tests one account against the exclusion rules in list order and stops at the first that both
 * covers its type and matches it.
 */
#include "account_rules/precedence.h"

#include <string>

#include "core/unicode.h"

namespace brevanto::account_rules {

bool is_excluded(std::span<const ExclusionRuleDto> rules, std::string_view account_id,
                 std::string_view description, std::string_view account_type) {
  // Lowered once, before the loop, since these stay the same for each rule.
  const std::string id = core::to_lower(account_id);
  const std::string text = core::to_lower(description);
  for (const ExclusionRuleDto& rule : rules) {
    const bool covers = rule.target_scope == "all" || (rule.target_scope == "pl_all" && account_type == "ProfitLoss") ||
                        (rule.target_scope == "balance_all" && account_type == "Balance");
    if (!covers) continue;
    const std::string pattern = core::to_lower(rule.pattern);
    // A match_type other than "prefix" or "keyword" matches nothing. Prefix "999" hits id "9990"
    // but not "1999".
    if (rule.match_type == "prefix" ? id.starts_with(pattern)
                                    : (rule.match_type == "keyword" && text.find(pattern) != std::string::npos)) {
      return true;
    }
  }
  return false;
}

}  // namespace brevanto::account_rules
