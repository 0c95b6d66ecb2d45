// The request bodies of the account-rule routes: defaults filled only for absent members, null
// refused for a member with a default as for a required one, nested rules held to their own
// rules, unknown members passed over.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "account_rules/wire.h"

namespace brevanto::account_rules {
namespace {

using json::cases::outcome;

// JSON bodies are read as one of the account-rule types, and the text that comes back is compared
// with the expected one. A case pairs the body with the instantiation of outcome for its type, and
// run calls that function and picks the comparison by whether the expected text begins with
// "refused: ". Since accepted bodies are compared as written text, the cases also fix member order
// and which absent members are written as null or left out. The two tests differ only in their
// tables, one for single rules and one for the bodies that carry ids or whole rule lists.
struct Case {
  std::string body;
  std::string (*read)(std::string_view);
  std::string expected;  // the body written back, or "refused: " and the reason
};

// A refusal is compared up to the position that follows the reason.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string result = c.read(c.body);
    if (c.expected.starts_with("refused: ")) {
      // When the result holds no " at line ", find gives npos and substr keeps the whole text. A
      // body that was wrongly accepted is therefore compared in full and shows up in the failure
      // message.
      EXPECT_EQ(result.substr(0, result.find(" at line ")), c.expected);
    } else {
      EXPECT_EQ(result, c.expected);
    }
  }
}

// Two rows expect this text: the shortest valid body, and the same body with a null company_id and
// an unknown created_at. The absent id is written as null, while company_id and notes are left out
// altogether.
const std::string kGlobal00 = R"({"id":null,"scope":"global","prefix":"00","account_type":"any",)"
                              R"("section_label":"Vaste activa","priority":0})";

// Covers the defaults "any", 0 and "pl_all", and the difference between leaving a member out and
// sending null. A null company_id is accepted because that member is optional, but a null priority
// is refused even though an absent one becomes 0.
TEST(AccountRuleBodies, SuggestionAndExclusionRules) {
  // The id 9223372036854775808 is one more than the largest signed 64-bit integer, so it is
  // refused as an invalid value and not as a wrong type. A priority of 1.5 or "10" is a wrong
  // type: neither is rounded or converted.
  run({
      {R"({"scope":"global","prefix":"00","section_label":"Vaste activa"})", outcome<SuggestionRuleDto>, kGlobal00},
      {R"({"scope":"global","prefix":"00","section_label":"Vaste activa","company_id":null,"created_at":"x"})",
       outcome<SuggestionRuleDto>, kGlobal00},
      {R"({"id":3,"scope":"company","company_id":"acme","prefix":"4","account_type":"ProfitLoss",)"
       R"("section_label":"Kosten","priority":-5,"notes":"n"})",
       outcome<SuggestionRuleDto>,
       R"({"id":3,"scope":"company","company_id":"acme","prefix":"4","account_type":"ProfitLoss",)"
       R"("section_label":"Kosten","priority":-5,"notes":"n"})"},
      {R"({"scope":"global","prefix":"00"})", outcome<SuggestionRuleDto>, "refused: missing field `section_label`"},
      {R"({"scope":"global","prefix":"00","section_label":"x","account_type":null})", outcome<SuggestionRuleDto>,
       "refused: account_type: invalid type: null, expected a string"},
      {R"({"scope":"global","prefix":"00","section_label":"x","priority":null})", outcome<SuggestionRuleDto>,
       "refused: priority: invalid type: null, expected i64"},
      {R"({"scope":"global","prefix":"00","section_label":"x","priority":1.5})", outcome<SuggestionRuleDto>,
       "refused: priority: invalid type: floating point `1.5`, expected i64"},
      {R"({"scope":"global","prefix":"00","section_label":"x","priority":"10"})", outcome<SuggestionRuleDto>,
       "refused: priority: invalid type: string \"10\", expected i64"},
      {R"({"scope":"global","prefix":"00","section_label":"x","id":9223372036854775808})", outcome<SuggestionRuleDto>,
       "refused: id: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"scope":"global","prefix":"00","section_label":"x","scope":"company"})", outcome<SuggestionRuleDto>,
       "refused: duplicate field `scope`"},
      {R"({"scope":"company","match_type":"keyword","pattern":"privé"})", outcome<ExclusionRuleDto>,
       R"({"id":null,"scope":"company","match_type":"keyword","pattern":"privé",)"
       R"("target_scope":"pl_all"})"},
      {R"({"scope":"company","match_type":"keyword","pattern":"x","target_scope":null})", outcome<ExclusionRuleDto>,
       "refused: target_scope: invalid type: null, expected a string"},
  });
}

// Reading checks shape, not meaning. The kinds entry "suggestions" is accepted and kept although
// the default spells it "suggestion", and a promote body may carry an empty rule_ids but may not
// leave it out.
TEST(AccountRuleBodies, CopyPromoteAndImport) {
  // A refusal inside a list names the path with a zero-based index: the first suggestion is
  // complete and the second lacks its prefix, hence data.suggestions[1]. An empty data object is
  // enough for an import and yields two empty lists, whereas a missing data member is refused.
  // Nested rules get their own defaults, so the "Omzet" rule comes back with type "any" and
  // priority 0.
  run({
      {R"({"source_company_id":"a","target_company_id":"b"})", outcome<CopyBody>,
       R"({"source_company_id":"a","target_company_id":"b","rule_ids":[],"kinds":["suggestion","exclusion"]})"},
      {R"({"source_company_id":"a","target_company_id":"b","rule_ids":[4],"kinds":["suggestions"]})", outcome<CopyBody>,
       R"({"source_company_id":"a","target_company_id":"b","rule_ids":[4],"kinds":["suggestions"]})"},
      {R"({"source_company_id":"a","target_company_id":"b","kinds":null})", outcome<CopyBody>,
       "refused: kinds: invalid type: null, expected a sequence"},
      {R"({"source_company_id":"a","target_company_id":"b","rule_ids":[1.5]})", outcome<CopyBody>,
       "refused: rule_ids[0]: invalid type: floating point `1.5`, expected i64"},
      {R"({"target_company_id":"b"})", outcome<CopyBody>, "refused: missing field `source_company_id`"},
      {R"({"kind":"suggestion","rule_ids":[]})", outcome<PromoteBody>,
       R"({"kind":"suggestion","rule_ids":[],"company_id":null})"},
      {R"({"kind":"suggestion"})", outcome<PromoteBody>, "refused: missing field `rule_ids`"},
      {R"({"kind":"x","rule_ids":[1],"kind":"y"})", outcome<PromoteBody>, "refused: duplicate field `kind`"},
      {R"({"data":{}})", outcome<ImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"suggestions":[],"exclusions":[]}})"},
      {R"({"mode":"replace","data":{"exported_at":"2024","suggestions":[{"scope":"company","prefix":"8",)"
       R"("section_label":"Omzet"}]}})",
       outcome<ImportBody>,
       R"({"company_id":null,"mode":"replace","data":{"suggestions":[{"id":null,"scope":"company",)"
       R"("prefix":"8","account_type":"any","section_label":"Omzet","priority":0}],"exclusions":[]}})"},
      {R"({"mode":"merge"})", outcome<ImportBody>, "refused: missing field `data`"},
      {R"({"data":{},"mode":null})", outcome<ImportBody>, "refused: mode: invalid type: null, expected a string"},
      {R"({"data":{"suggestions":[{"scope":"global","prefix":"0","section_label":"a"},)"
       R"({"scope":"global","section_label":"b"}]}})",
       outcome<ImportBody>, "refused: data.suggestions[1]: missing field `prefix`"},
      {R"({"data":{"exclusions":[{"scope":"global","match_type":"prefix"}]}})", outcome<ImportBody>,
       "refused: data.exclusions[0]: missing field `pattern`"},
      {R"("x")", outcome<ImportBody>, "refused: invalid type: string \"x\", expected struct ImportBody"},
  });
}

}  // namespace
}  // namespace brevanto::account_rules
