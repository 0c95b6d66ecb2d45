// Export and import of account rules over HTTP: the export document, its rate limit, merge
// and replace, the access checks before anything is written, and an import that fails whole.

#include <gtest/gtest.h>

#include <regex>

#include "account_rules_stack.h"

namespace brevanto::testing {
namespace {

// Sends export and import requests as different users and checks both the replies and the rows
// left in the database. Each test starts from the same rules: acme has one suggestion, 4000, and
// one exclusion, 9999, and beta has one suggestion, 81, next to the global rules. The counts
// expected below build on that start, so a rule added in the constructor changes them. Import acts
// as boss unless told otherwise; bea is the user admitted to acme but not to beta or to global
// rules.
class AccountRulesExchangeTest : public AccountRulesStack {
 protected:
  AccountRulesExchangeTest() {
    Json with_notes = exclusion("9999");
    with_notes["notes"] = "tussenrekening";
    with_notes["target_scope"] = "all";
    add("suggestions", suggestion("4000", "acme", "Huisvestingskosten"));
    add("exclusions", with_notes);
    add("suggestions", suggestion("81", "beta"));
  }

  HttpResponse import(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("POST", rules("/import"), body, headers);
  }
};

TEST_F(AccountRulesExchangeTest, ExportDocument) {
  const HttpResponse reply = get(rules("/export"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json doc = body_of(reply);
  // The fraction of a second may be absent or have 3, 6 or 9 digits, and the offset is written as
  // +00:00, not Z. The value changes with every run, so it is checked by shape and then erased
  // before the document is compared whole.
  EXPECT_TRUE(std::regex_match(doc["exported_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << doc["exported_at"];
  doc.erase("exported_at");
  // Ids come out as null, and the 81 of beta does not appear. The priority and account type show
  // the values stored for a rule that was added without notes on either.
  EXPECT_EQ(doc, Json::parse(R"({"version":1,"exported_from_company":"acme","include_global":false,
    "suggestions":[{"id":null,"scope":"company","company_id":"acme","prefix":"4000","account_type":"any",
                    "section_label":"Huisvestingskosten","priority":0}],
    "exclusions":[{"id":null,"scope":"company","company_id":"acme","match_type":"prefix","pattern":"9999",
                   "target_scope":"all","notes":"tussenrekening"}]})"));

  const Json with_global = body_of(get(rules("/export", "include_global=true&kind=suggestion")));
  EXPECT_EQ(with_global["include_global"], true);
  // The 36 are the 35 global suggestions plus the one of acme.
  EXPECT_EQ(with_global["suggestions"].size(), 36u);
  EXPECT_EQ(with_global["exclusions"], Json::array());
  for (const Json& rule : with_global["suggestions"]) {
    EXPECT_TRUE(rule["id"].is_null());
    // A global rule has no company_id member at all, not even a null one. That is why the next
    // check reads it with an empty string as fallback.
    EXPECT_EQ(rule.contains("company_id"), rule["scope"] == "company") << rule.dump();
    EXPECT_NE(rule.value("company_id", ""), "beta");
  }
  // An unknown kind is not refused: "suggestions" instead of "suggestion" matches neither list, so
  // both come back empty.
  const Json neither = body_of(get(rules("/export", "kind=suggestions")));
  EXPECT_EQ(neither["suggestions"], Json::array());
  EXPECT_EQ(neither["exclusions"], Json::array());
}

// The limit is counted per user: the twenty-first export by bea gets 429, while the next one by
// the default user still succeeds.
TEST_F(AccountRulesExchangeTest, TheTwentyFirstExportWithinFiveMinutesIsRefused) {
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(get(rules("/export"), as("bea")).status, 200) << i;
  const HttpResponse refused = get(rules("/export"), as("bea"));
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(body_of(refused).value("error", ""), "error.export.rate_limited");
  EXPECT_EQ(get(rules("/export")).status, 200);  // another actor
}

// Of the three global suggestions only one is new, and the company rule goes in too, which makes
// 2. The second import adds just the company rule, because only global rules are checked against
// those stored. So the globals rise from 35 to 36, and acme ends with 4000 and two copies of 82.
// The exclusion 999 is skipped although its notes say something else, so notes play no part in the
// match.
TEST_F(AccountRulesExchangeTest, MergeSkipsGlobalRulesAlreadyStored) {
  const Json body = Json::parse(R"({"data":{"suggestions":[
      {"scope":"global","prefix":"80","account_type":"ProfitLoss","section_label":"Netto-omzet","priority":1},
      {"scope":"global","prefix":"81","account_type":"ProfitLoss","section_label":"Netto-omzet"},
      {"scope":"global","prefix":"81","account_type":"ProfitLoss","section_label":"Netto-omzet"},
      {"scope":"company","company_id":"acme","prefix":"82","section_label":"Netto-omzet"}],
    "exclusions":[{"scope":"global","match_type":"prefix","pattern":"999","notes":"anders"}]}})");
  const HttpResponse first = import(body);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(body_of(first), Json({{"imported_suggestions", 2}, {"imported_exclusions", 0}, {"mode", "merge"}}));
  const HttpResponse second = import(body);
  EXPECT_EQ(body_of(second), Json({{"imported_suggestions", 1}, {"imported_exclusions", 0}, {"mode", "merge"}}));
  EXPECT_EQ(globals("account_suggestion_rules"), 36);
  EXPECT_EQ(suggestions_of("acme"), 3);
}

TEST_F(AccountRulesExchangeTest, ReplaceNeedsACompanyAndDeletesOnlyItsOwnRules) {
  const Json no_company = {{"mode", "replace"}, {"data", Json::object()}};
  const HttpResponse refused = import(no_company);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused).value("error_key", ""), "error.account_rules.replace_needs_company");
  // The refusal comes before anything is deleted.
  EXPECT_EQ(suggestions_of("acme"), 1);

  // The exported rule still names beta, yet it lands in acme, the company of the body, and beta
  // keeps its own. The exclusion of acme goes as well although the document brings none, so
  // replace clears both kinds of rule and leaves the global ones alone.
  const Json exported = body_of(get(rules("/export", "", "beta")));
  const HttpResponse replaced = import({{"company_id", "acme"}, {"mode", "replace"}, {"data", exported}});
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_EQ(body_of(replaced), Json({{"imported_suggestions", 1}, {"imported_exclusions", 0}, {"mode", "replace"}}));
  EXPECT_EQ(text("SELECT group_concat(prefix) FROM account_suggestion_rules WHERE company_id = 'acme'"), "81");
  EXPECT_EQ(exclusions_of("acme"), 0);
  EXPECT_EQ(suggestions_of("beta"), 1);
  EXPECT_EQ(globals("account_suggestion_rules"), 35);
  EXPECT_EQ(globals("account_exclusion_rules"), 8);
}

// The first suggestion is valid, but the scope "Global" of the second breaks a check constraint in
// the database. The old rule 4000 and the exclusion must still be there and 83 must not, so
// deletes and inserts stand or fall together.
TEST_F(AccountRulesExchangeTest, AFailingElementLeavesNothingImported) {
  const Json body = Json::parse(R"({"company_id":"acme","mode":"replace","data":{"suggestions":[
      {"scope":"company","prefix":"83","section_label":"Omzet"},
      {"scope":"Global","prefix":"84","section_label":"Omzet"}]}})");
  const HttpResponse reply = import(body);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply).value("error_key", ""), "error.check_constraint");
  EXPECT_EQ(text("SELECT group_concat(prefix) FROM account_suggestion_rules WHERE company_id = 'acme'"), "4000");
  EXPECT_EQ(exclusions_of("acme"), 1);
}

// In the mixed lists the permitted acme rule comes first. If rules were checked one by one while
// being written, it would be stored before the 403, and the row count would show it.
TEST_F(AccountRulesExchangeTest, EveryNamedCompanyAndEveryGlobalRuleIsCheckedFirst) {
  const Json beta_rule = {{"scope", "company"}, {"company_id", "beta"}, {"prefix", "85"}, {"section_label", "x"}};
  const Json acme_rule = {{"scope", "company"}, {"company_id", "acme"}, {"prefix", "85"}, {"section_label", "x"}};
  const Json global_rule = {{"scope", "global"}, {"prefix", "85"}, {"section_label", "x"}};
  struct Case {
    std::string what;
    Json body;
    int status;
  };
  const std::vector<Case> cases = {
      {"body company not admitted", {{"company_id", "beta"}, {"data", {{"suggestions", {acme_rule}}}}}, 403},
      {"replace of a company not admitted", {{"company_id", "beta"}, {"mode", "replace"}, {"data", Json::object()}}, 403},
      {"a rule's company not admitted", {{"data", {{"suggestions", {acme_rule, beta_rule}}}}}, 403},
      {"a global rule", {{"company_id", "acme"}, {"data", {{"suggestions", {acme_rule, global_rule}}}}}, 403},
      {"own company", {{"data", {{"suggestions", {acme_rule}}}}}, 200},
  };
  for (const Case& c : cases) {
    // Counted anew for each case, so that a case which does store a rule cannot disturb the next.
    const std::int64_t all = count("SELECT COUNT(*) FROM account_suggestion_rules");
    const HttpResponse reply = import(c.body, as("bea"));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules"), all + (c.status == 200 ? 1 : 0)) << c.what;
  }
  EXPECT_EQ(suggestions_of("beta"), 1);
}

}  // namespace
}  // namespace brevanto::testing
