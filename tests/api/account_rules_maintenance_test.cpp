// Promote, copy and restore-defaults of account rules over HTTP.

#include <gtest/gtest.h>

#include "account_rules_stack.h"

namespace brevanto::testing {
namespace {

// Sends bulk changes of account rules to the API and then reads the tables with SQL, so that the
// counts in a reply are checked against the rows really stored. The promote and copy tests first
// create their rules through add() as boss; the restore test starts from the seeded global rules
// and deletes some of them. Requests that must be refused are followed by a count showing that no
// row moved. The fixture's post() takes the company of the query from the body, so a test names it
// once.
class AccountRulesMaintenanceTest : public AccountRulesStack {
 protected:
  // The query names the company the body writes (its company_id, else its target, else
  // "default"): a write naming two companies is refused.
  HttpResponse post(const std::string& path, const Json& body, const HeaderList& headers = as("boss")) const {
    // One branch yields a temporary, so the whole expression is a copy; binding it to a const
    // reference keeps that copy alive until the function returns.
    const Json& named = body.contains("company_id") ? body["company_id"] : body.value("target_company_id", Json());
    std::string company = named.is_string() ? named.get<std::string>() : "default";
    // A body may name " default " with blanks to test the server's trimming; the URL must not
    // carry raw spaces, so just the query gets the stripped name.
    std::erase(company, ' ');
    return send("POST", rules(path, "", company), body, headers);
  }
};

TEST_F(AccountRulesMaintenanceTest, PromoteTurnsTheCompanysListedRulesGlobal) {
  const std::int64_t a = add("suggestions", suggestion("81"));
  const std::int64_t b = add("suggestions", suggestion("82"));
  const std::int64_t c = add("suggestions", suggestion("83"));
  const std::int64_t kept = add("suggestions", suggestion("84"));
  const std::int64_t other = add("suggestions", suggestion("85", "beta"));

  // Five ids, of which three count: a, b and c are company rules of acme, other belongs to beta,
  // and 1 is a seeded rule that is global already.
  const Json body = {{"kind", "suggestion"}, {"rule_ids", {a, b, c, other, 1}}, {"company_id", "acme"}};
  // bea keeps the books of acme but lacks "admin.settings", which a change reaching other
  // companies needs; the four acme rules must still be there afterwards.
  const HttpResponse refused = post("/promote-to-global", body, as("bea"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(suggestions_of("acme"), 4);

  const HttpResponse reply = post("/promote-to-global", body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply), Json({{"promoted", 3}}));
  // The seeded suggestion rules take the ids up to 35, so the condition on id leaves the newly
  // promoted ones.
  EXPECT_EQ(text("SELECT group_concat(id) FROM account_suggestion_rules WHERE scope = 'global' AND company_id IS NULL "
                 "AND id > 35"),
            std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
  // In SQL a NULL makes the whole concatenation NULL, so a rule that had lost its company could
  // not read "companyacme".
  EXPECT_EQ(text("SELECT scope || company_id FROM account_suggestion_rules WHERE id = " + std::to_string(kept)), "companyacme");
  EXPECT_EQ(text("SELECT scope || company_id FROM account_suggestion_rules WHERE id = " + std::to_string(other)), "companybeta");

  // The kind is the singular word, unlike the path segment "suggestions" used to create a rule.
  const HttpResponse plural = post("/promote-to-global", {{"kind", "suggestions"}, {"rule_ids", {kept}}});
  EXPECT_EQ(error_of(plural), "error.validation / onbekende rule-kind 'suggestions'");
  // With no ids the answer is 0 even for an unknown kind: an empty list is answered before the
  // kind matters.
  EXPECT_EQ(body_of(post("/promote-to-global", {{"kind", "x"}, {"rule_ids", Json::array()}})), Json({{"promoted", 0}}));
}

TEST_F(AccountRulesMaintenanceTest, APromoteListLongerThanTheParameterLimitWorks) {
  const std::int64_t rule = add("exclusions", exclusion("88"));
  Json ids = Json::array();
  // 40,000 ids that no rule has, more than the 32,766 bound parameters SQLite allows in one
  // statement by default.
  for (std::int64_t i = 100000; i < 140000; ++i) ids.push_back(i);
  // The one real id comes last, so a list cut short or handled just in its first part would
  // promote 0 instead of 1.
  ids.push_back(rule);
  const HttpResponse reply = post("/promote-to-global", {{"kind", "exclusion"}, {"rule_ids", ids}, {"company_id", "acme"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply), Json({{"promoted", 1}}));
}

TEST_F(AccountRulesMaintenanceTest, CopyWithAndWithoutRuleIds) {
  const std::int64_t s1 = add("suggestions", suggestion("81"));
  add("suggestions", suggestion("82"));
  const std::int64_t e1 = add("exclusions", exclusion("88"));
  // Without rule_ids the copy takes the source company's rules of both kinds: two suggestions and
  // one exclusion.
  const Json all = {{"source_company_id", "acme"}, {"target_company_id", "beta"}};
  EXPECT_EQ(body_of(post("/copy-from-company", all)), Json({{"copied_suggestions", 2}, {"copied_exclusions", 1}}));

  Json chosen = all;
  chosen["target_company_id"] = " default ";
  // One list serves both kinds. Id 1 is a global rule and not one of acme, so it adds nothing to
  // the counts.
  chosen["rule_ids"] = {s1, e1, 1};
  EXPECT_EQ(body_of(post("/copy-from-company", chosen)), Json({{"copied_suggestions", 1}, {"copied_exclusions", 1}}));
  EXPECT_EQ(text("SELECT group_concat(prefix) FROM account_suggestion_rules WHERE company_id = 'default'"), "81");
  EXPECT_EQ(text("SELECT scope FROM account_exclusion_rules WHERE company_id = 'default'"), "company");
  // beta still holds what the first copy gave it, untouched by the copy to "default".
  EXPECT_EQ(suggestions_of("beta"), 2);
  EXPECT_EQ(exclusions_of("beta"), 1);
}

TEST_F(AccountRulesMaintenanceTest, ACopyThatFailsLeavesNothingCopied) {
  add("suggestions", suggestion("81"));
  add("exclusions", exclusion("88"));
  struct Case {
    std::string what;
    Json body;
    HeaderList caller;
    int status;
  };
  // In the first case the known kind stands before the unknown one, so a copy that worked kind by
  // kind without undoing would leave one suggestion in beta.
  const std::vector<Case> cases = {
      {"second kind unknown",
       {{"source_company_id", "acme"}, {"target_company_id", "beta"}, {"kinds", {"suggestion", "rules"}}}, as("boss"), 400},
      {"target not admitted", {{"source_company_id", "acme"}, {"target_company_id", "beta"}}, as("bea"), 403},
      {"source not admitted", {{"source_company_id", "beta"}, {"target_company_id", "acme"}}, as("bea"), 403},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = post("/copy-from-company", c.body, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_EQ(suggestions_of("beta") + exclusions_of("beta"), 0) << c.what;
    EXPECT_EQ(suggestions_of("acme") + exclusions_of("acme"), 2) << c.what;
  }
  // The same request again, sent as boss by default, to check that the message names the offending
  // kind.
  EXPECT_EQ(error_of(post("/copy-from-company", cases[0].body)), "error.validation / onbekende kind 'rules'");
}

TEST_F(AccountRulesMaintenanceTest, RestoreDefaultsPutsBackExactlyTheMissingBuiltInRulesWithTheirShortNotes) {
  // Every global rule but the removed ones in one text, in a fixed order.
  const std::string kept_rows =
      "SELECT group_concat(r, ';') FROM (SELECT prefix || account_type || section_label || priority || notes AS r "
      "FROM account_suggestion_rules WHERE prefix NOT IN ('00', '10') UNION ALL "
      "SELECT match_type || pattern || target_scope || notes FROM account_exclusion_rules "
      "WHERE pattern NOT IN ('999', 'winst huidig') ORDER BY 1)";
  // Taken before the deletes, as the reference for the rows that a restore must leave alone.
  const std::string kept = *text(kept_rows);
  // Deletes straight in the database, so the restore finds two suggestion rules missing whatever
  // the delete route would allow.
  storage::execute(*db.storage.acquire(), "DELETE FROM account_suggestion_rules WHERE prefix IN ('00', '10')");
  storage::execute(*db.storage.acquire(),
                   "DELETE FROM account_exclusion_rules WHERE pattern IN ('999', 'winst huidig')");

  EXPECT_EQ(post("/restore-defaults", Json::object(), as("bea")).status, 403);
  EXPECT_EQ(globals("account_suggestion_rules"), 33);

  const HttpResponse first = post("/restore-defaults", Json::object());
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(body_of(first), Json({{"restored_suggestions", 2}, {"restored_exclusions", 2}}));
  // A second run finds nothing missing and adds nothing, so repeating the request makes no
  // duplicates.
  EXPECT_EQ(body_of(post("/restore-defaults", Json::object())),
            Json({{"restored_suggestions", 0}, {"restored_exclusions", 0}}));
  EXPECT_EQ(globals("account_suggestion_rules"), 35);
  EXPECT_EQ(globals("account_exclusion_rules"), 8);
  // The text is the same only if no kept row was changed, lost or stored twice, as a second copy
  // would lengthen it.
  EXPECT_EQ(text(kept_rows), kept);
  // The restored rules carry the built-in short notes, not the longer ones of a new database.
  EXPECT_EQ(text("SELECT group_concat(notes, '|') FROM (SELECT notes FROM account_suggestion_rules "
                 "WHERE prefix IN ('00', '10') ORDER BY prefix)"),
            "Vaste activa|Kas");
  EXPECT_EQ(text("SELECT group_concat(notes, '|') FROM (SELECT notes FROM account_exclusion_rules "
                 "WHERE pattern IN ('999', 'winst huidig') ORDER BY pattern)"),
            "Technische/afsluitrekeningen|Winst huidig boekjaar");
}

}  // namespace
}  // namespace brevanto::testing
