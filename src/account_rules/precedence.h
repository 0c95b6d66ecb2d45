#pragma once
// How the annual report applies the rules of one company together with the global rules.

#include <span>
#include <string_view>

#include "account_rules/wire.h"

namespace brevanto::account_rules {

// The suggestion rule that proposes the section of an account (account_type "Balance" or
// "ProfitLoss"), or nullptr when none applies. A rule applies when its prefix starts the
// account id and its account_type is "any" or the account's. Of those the longest prefix
// wins, then a company rule over a global one, then the higher priority, then the rule that
// comes later in the list.
const SuggestionRuleDto* winning_suggestion_rule(std::span<const SuggestionRuleDto> rules,
                                                 std::string_view account_id, std::string_view account_type);

// Whether any rule keeps the account out of the report: a rule covers the account by its
// target_scope ("all", "pl_all" for "ProfitLoss", "balance_all" for "Balance") and matches by
// id prefix or by a keyword in the description, both compared in lower case.
bool is_excluded(std::span<const ExclusionRuleDto> rules, std::string_view account_id,
                 std::string_view description, std::string_view account_type);

}  // namespace brevanto::account_rules
