#pragma once
// How the annual report applies the rules of one company together with the global rules.

#include <ranges>
#include <span>
#include <string_view>
#include <tuple>

#include "account_rules/wire.h"

namespace brevanto::account_rules {

// The suggestion rule that proposes the section of an account (account_type "Balance" or
// "ProfitLoss"), or nullptr when none applies. A rule applies when its prefix starts the
// account id and its account_type is "any" or the account's. Of those the longest prefix
// wins, then a company rule over a global one, then the higher priority, then the rule that
// comes later in the list. Rules: any list of records with scope, prefix, account_type and
// priority (the stored rule and the annual report's view of it).
template <std::ranges::forward_range Rules>
const std::ranges::range_value_t<Rules>* winning_suggestion_rule(const Rules& rules, std::string_view account_id,
                                                                 std::string_view account_type) {
  using Rule = std::ranges::range_value_t<Rules>;
  const auto rank = [](const Rule& r) { return std::tuple(r.prefix.size(), r.scope == "company", r.priority); };
  const Rule* best = nullptr;
  for (const Rule& rule : rules) {
    if (!account_id.starts_with(rule.prefix)) continue;
    if (rule.account_type != "any" && rule.account_type != account_type) continue;
    if (best == nullptr || rank(rule) >= rank(*best)) best = &rule;
  }
  return best;
}

// Whether any rule keeps the account out of the report: a rule covers the account by its
// target_scope ("all", "pl_all" for "ProfitLoss", "balance_all" for "Balance") and matches by
// id prefix or by a keyword in the description, both compared in lower case.
bool is_excluded(std::span<const ExclusionRuleDto> rules, std::string_view account_id,
                 std::string_view description, std::string_view account_type);

}  // namespace brevanto::account_rules
