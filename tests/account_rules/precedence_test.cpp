// Which suggestion rule proposes an account's section, and which exclusion rules keep an
// account out of the report.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_rules/precedence.h"

namespace brevanto::account_rules {
namespace {

// Two tables of cases pin down which suggestion rule wins for an account and whether a list of
// exclusion rules covers it. The builder takes the label first, because that is what a row's
// expected winner names, and places it in the struct's own member order; type and priority default
// so that a row states only what it varies. Each loop hands one row's rules and account to the
// function under test and compares a single answer. Rows share no state, so their order doesn't
// matter.
SuggestionRuleDto rule(std::string label, std::string scope, std::string prefix, std::string type = "any",
                       std::int64_t priority = 100) {
  return {std::nullopt, std::move(scope), std::nullopt, std::move(prefix), std::move(type), std::move(label),
          priority, std::nullopt};
}

TEST(SuggestionPrecedence, LongerPrefixThenCompanyThenPriorityThenLaterRow) {
  struct Case {
    std::string what;
    std::vector<SuggestionRuleDto> rules;
    std::string account;
    std::string type;
    std::string winner;  // section label, "" for none
  };
  // The contested criteria are listed in both row orders where position could decide by accident.
  // For example, c80 with priority 1 beats g80 with priority 900 whether it comes second or first,
  // so simply keeping the first or last match can't satisfy both rows.
  const std::vector<Case> cases = {
      {"longer prefix beats company", {rule("g80", "global", "80"), rule("c8", "company", "8")}, "8000", "ProfitLoss",
       "g80"},
      {"longer prefix beats priority", {rule("g8", "global", "8", "any", 900), rule("g80", "global", "80", "any", 1)},
       "8000", "ProfitLoss", "g80"},
      {"company beats global", {rule("c80", "company", "80", "any", 1), rule("g80", "global", "80")}, "8000",
       "ProfitLoss", "c80"},
      {"company beats global listed later", {rule("g80", "global", "80", "any", 900), rule("c80", "company", "80", "any", 1)},
       "8000", "ProfitLoss", "c80"},
      {"higher priority", {rule("hi", "global", "80", "any", 100), rule("lo", "global", "80", "any", 50)}, "8000",
       "ProfitLoss", "hi"},
      {"higher priority listed later", {rule("lo", "global", "80", "any", 50), rule("hi", "global", "80", "any", 100)},
       "8000", "ProfitLoss", "hi"},
      {"all equal: the later row", {rule("first", "global", "80"), rule("second", "global", "80")}, "8000",
       "ProfitLoss", "second"},
      {"type restricts", {rule("bal", "global", "80", "Balance"), rule("any", "global", "8")}, "8000", "ProfitLoss",
       "any"},
      {"type matches", {rule("pl", "global", "80", "ProfitLoss")}, "8000", "ProfitLoss", "pl"},
      {"prefix must start the id", {rule("g80", "global", "80")}, "1800", "Balance", ""},
      {"prefix longer than the id", {rule("g800", "global", "800")}, "80", "ProfitLoss", ""},
      {"no rules", {}, "8000", "ProfitLoss", ""},
  };
  for (const Case& c : cases) {
    // A null pointer means that no rule matched, and it is compared as an empty label. Rules in
    // this table therefore need a non-empty label, or a win would look the same as no match.
    const SuggestionRuleDto* won = winning_suggestion_rule(c.rules, c.account, c.type);
    EXPECT_EQ(won ? won->section_label : "", c.winner) << c.what;
  }
}

TEST(ExclusionRules, AnyCoveringRuleThatMatchesExcludes) {
  const auto ex = [](std::string type, std::string pattern, std::string target) {
    return ExclusionRuleDto{std::nullopt, "global", std::nullopt, std::move(type), std::move(pattern), std::move(target),
                            std::nullopt};
  };
  struct Case {
    std::vector<ExclusionRuleDto> rules;
    std::string id, description, type;
    bool excluded;
  };
  // Prefix 999 covers 9990 but not 0999, and both kinds of pattern ignore case, as a1 against A100
  // shows. One match is enough: for 8000 the keyword fails on "Omzet", but the prefix 8 after it
  // still excludes the account.
  const std::vector<Case> cases = {
      {{ex("prefix", "999", "all")}, "9990", "Afsluiting", "ProfitLoss", true},
      {{ex("prefix", "999", "all")}, "9990", "Afsluiting", "Balance", true},
      {{ex("prefix", "999", "all")}, "0999", "Afsluiting", "Balance", false},
      {{ex("keyword", "resultaat huidig", "pl_all")}, "0590", "Resultaat Huidig boekjaar", "ProfitLoss", true},
      {{ex("keyword", "resultaat huidig", "pl_all")}, "0590", "Resultaat huidig boekjaar", "Balance", false},
      {{ex("keyword", "RESULTAAT", "balance_all")}, "0590", "resultaat", "Balance", true},
      {{ex("prefix", "a1", "all")}, "A100", "", "Balance", true},
      {{ex("keyword", "uitzoeken", "pl_all"), ex("prefix", "8", "pl_all")}, "8000", "Omzet", "ProfitLoss", true},
      {{ex("keyword", "uitzoeken", "pl_all")}, "8000", "Omzet", "ProfitLoss", false},
      {{}, "8000", "Omzet", "ProfitLoss", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_excluded(c.rules, c.id, c.description, c.type), c.excluded) << c.id << " " << c.description;
  }
}

}  // namespace
}  // namespace brevanto::account_rules
