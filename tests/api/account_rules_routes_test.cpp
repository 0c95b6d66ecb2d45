// The single-rule routes of the account rules over HTTP: the scope check, who may write global
// rules and company rules, create, update and delete within the request's company, the lists.

#include <gtest/gtest.h>

#include "account_rules_stack.h"

namespace brevanto::testing {
namespace {

// Sends single-rule requests and compares the status and error with the rows in the tables before
// and after. Most tests run a table of cases, each a small change to a body built by suggestion()
// or exclusion(), against a database that starts with 35 global suggestion rules and 8 global
// exclusion rules. Cases in one test share that database, so row counts are taken anew before each
// request. The company in the query decides which rules a request can reach, while the scope and
// company in the body decide where a new rule is stored.
class AccountRulesRoutesTest : public AccountRulesStack {};

TEST_F(AccountRulesRoutesTest, ScopeCheck) {
  struct Case {
    Json extra;  // merged into a global suggestion body
    int status;
    std::string error;  // "" on success
  };
  // A company rule needs a company: missing, empty and null are refused alike. A global rule
  // ignores the company it is given, even an unknown one, and the scope is compared with its case,
  // so "Global" fails.
  const std::vector<Case> cases = {
      {{{"scope", "company"}}, 400, "error.validation / scope='company' vereist company_id"},
      {{{"scope", "company"}, {"company_id", ""}}, 400, "error.validation / scope='company' vereist company_id"},
      {{{"scope", "company"}, {"company_id", nullptr}}, 400, "error.validation / scope='company' vereist company_id"},
      {{{"scope", "global"}, {"company_id", "whatever"}}, 201, ""},
      {{{"scope", "Global"}}, 400, "error.validation / scope moet 'global' of 'company' zijn"},
      {{{"scope", ""}, {"company_id", "acme"}}, 400, "error.validation / scope moet 'global' of 'company' zijn"},
  };
  for (const Case& c : cases) {
    // An empty company makes a body with scope "global" and no company_id; the case's members are
    // then merged over it and may replace the scope.
    Json body = suggestion("81", "");
    body.update(c.extra);
    const std::int64_t before = count("SELECT COUNT(*) FROM account_suggestion_rules");
    const HttpResponse reply = send("POST", rules("/suggestions"), body);
    EXPECT_EQ(reply.status, c.status) << c.extra.dump() << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
      // The refusal comes before anything is written. The count is taken per case because the
      // accepted one adds a row for those after it.
      EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules"), before);
    }
  }
}

TEST_F(AccountRulesRoutesTest, GlobalRulesNeedAdminSettingsAndCompanyRulesAnAdmittedCompany) {
  struct Case {
    std::string user;
    std::string company;  // "" for a global rule
    int status;
    std::string stored_under;  // company_id of the stored rule, "-" for none stored
    // Cases that leave this out ask for "acme"; the last one names "beta" here too, since the
    // query and the body must agree on the company.
    std::string query = "acme";  // the company of the request
  };
  // bea may write for acme and nothing else: a global rule and one for beta are refused. " acme "
  // is stored as "acme", and since the case before it stored the same prefix, two equal rules in a
  // company are accepted.
  const std::vector<Case> cases = {
      {"bea", "", 403, "-"},           {"boss", "", 201, ""},
      {"bea", "beta", 403, "-"},       {"bea", "acme", 201, "acme"},
      {"bea", " acme ", 201, "acme"},  {"boss", "beta", 201, "beta", "beta"},
  };
  // Both kinds of rule must follow the same rights, so the cases run against each table.
  for (const std::string kind : {"suggestions", "exclusions"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(kind + " " + c.user + " '" + c.company + "'");
      const Json body = kind == "suggestions" ? suggestion("81", c.company) : exclusion("81", c.company);
      const std::string table = kind == "suggestions" ? "account_suggestion_rules" : "account_exclusion_rules";
      const std::int64_t before = count("SELECT COUNT(*) FROM " + table);
      const HttpResponse reply = send("POST", rules("/" + kind, "", c.query), body, as(c.user));
      EXPECT_EQ(reply.status, c.status) << reply.body;
      if (c.stored_under == "-") {
        EXPECT_EQ(body_of(reply).value("error_key", ""), "error.access_denied");
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + table), before);
        continue;
      }
      const std::int64_t id = body_of(reply).value("id", std::int64_t{0});
      // A global rule has NULL as its company; COALESCE turns it into the "" that the case
      // expects.
      EXPECT_EQ(text("SELECT COALESCE(company_id, '') FROM " + table + " WHERE id = " + std::to_string(id)),
                c.stored_under);
    }
  }
}

TEST_F(AccountRulesRoutesTest, CreateTrimsAndAnswersTheNewId) {
  // The blanks around prefix and label must be gone from the stored row. The body gives no account
  // type or priority, so the row also shows their defaults, "any" and 0.
  const HttpResponse reply = send("POST", rules("/suggestions"), suggestion(" 4000 ", "acme", " Huisvestingskosten "));
  ASSERT_EQ(reply.status, 201) << reply.body;
  const Json answer = body_of(reply);
  // The id is the whole answer; the stored values have to be read from the table.
  ASSERT_EQ(answer.size(), 1u);
  const std::int64_t id = answer["id"];
  EXPECT_GT(id, 35);
  EXPECT_EQ(text("SELECT prefix || '|' || section_label || '|' || account_type || '|' || priority "
                 "FROM account_suggestion_rules WHERE id = " + std::to_string(id)),
            "4000|Huisvestingskosten|any|0");

  // Trimming comes before the check for required members, so a prefix of three blanks counts as
  // missing.
  const HttpResponse blank = send("POST", rules("/suggestions"), suggestion("   "));
  EXPECT_EQ(error_of(blank), "error.validation / prefix en section_label zijn verplicht");
  const HttpResponse no_pattern = send("POST", rules("/exclusions"), exclusion(" "));
  EXPECT_EQ(body_of(no_pattern).value("error_key", ""), "error.account_rules.pattern_required");
}

TEST_F(AccountRulesRoutesTest, UpdateAndDeleteReachOnlyTheCompanysRulesOrGlobalOnesWhenAllowed) {
  const std::int64_t beta_rule = add("suggestions", suggestion("81", "beta"));
  const std::int64_t own = add("suggestions", suggestion("82", "acme"));
  struct Case {
    std::string method;
    std::int64_t id;
    std::string query;
    int status;
  };
  // Another company's rule is not found even with allow_global, which opens global rules and no
  // more. Rule 30 is global and without the flag gets the same 404 as the unknown id 999, so the
  // answer does not tell the two apart.
  const std::vector<Case> cases = {
      {"PUT", beta_rule, "", 404},         {"DELETE", beta_rule, "", 404},
      {"PUT", beta_rule, "allow_global=true", 404}, {"DELETE", beta_rule, "allow_global=true", 404},
      {"PUT", 30, "", 404},                {"DELETE", 30, "allow_global=false", 404},
      {"DELETE", 999, "", 404},            {"PUT", own, "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.id) + " " + c.query);
    // A snapshot of the whole table as one text. COALESCE matters here: a NULL company would make
    // the row's text NULL, and group_concat leaves NULLs out, so a changed global rule would go
    // unnoticed.
    const auto rows = [&] {
      return text("SELECT group_concat(id || prefix || section_label || COALESCE(company_id, ''), ',') "
                  "FROM account_suggestion_rules");
    };
    const auto before = rows();
    // The DELETE cases send this body too, which lets one call serve both methods.
    const HttpResponse reply = send(c.method, rules("/suggestions/" + std::to_string(c.id), c.query),
                                    suggestion("99", "acme", "Gewijzigd"));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 404) {
      EXPECT_EQ(body_of(reply).value("error_key", ""), "error.not_found");
      EXPECT_EQ(rows(), before);
    } else {
      // Reached by the PUT on acme's own rule, the one case that succeeds.
      EXPECT_EQ(body_of(reply), Json({{"updated", true}}));
    }
  }
  EXPECT_EQ(text("SELECT prefix || section_label FROM account_suggestion_rules WHERE id = " + std::to_string(own)),
            "99Gewijzigd");

  // A global rule with allow_global, by an administrator only.
  const Json global80 = suggestion("80", "", "Netto-omzet");
  // With the flag bea gets 403 where the request without it got 404: the right to change global
  // rules is now what is checked. The refused calls come before the delete that succeeds, as rule
  // 30 is gone after it.
  EXPECT_EQ(send("PUT", rules("/suggestions/30", "allow_global=true"), global80, as("bea")).status, 403);
  EXPECT_EQ(send("PUT", rules("/suggestions/30", "allow_global=true"), global80).status, 200);
  EXPECT_EQ(send("DELETE", rules("/suggestions/30", "allow_global=true"), Json::object(), as("bea")).status, 403);
  const HttpResponse deleted = send("DELETE", rules("/suggestions/30", "allow_global=true"), Json::object());
  EXPECT_EQ(body_of(deleted), Json({{"deleted", true}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE id = 30"), 0);
  // An id that is not a number is a bad request, not an unknown rule.
  EXPECT_EQ(send("DELETE", rules("/exclusions/abc"), Json::object()).status, 400);
}

TEST_F(AccountRulesRoutesTest, MatchTypeKeywordInCapitals) {
  const HttpResponse created = send("POST", rules("/exclusions"), {{"scope", "company"}, {"company_id", "acme"},
                                                                    {"match_type", "Keyword"}, {"pattern", "privé"}});
  // On create the match type is checked before the database sees it, which gives an error key of
  // its own.
  EXPECT_EQ(created.status, 400);
  EXPECT_EQ(body_of(created).value("error_key", ""), "error.account_rules.match_type_invalid");

  const std::int64_t id = add("exclusions", exclusion("88"));
  Json changed = exclusion("privé");
  changed["match_type"] = "Keyword";
  const HttpResponse updated = send("PUT", rules("/exclusions/" + std::to_string(id)), changed);
  EXPECT_EQ(updated.status, 400);
  // On update the same value gets as far as the table's CHECK constraint, hence the general key.
  EXPECT_EQ(body_of(updated).value("error_key", ""), "error.check_constraint");
  // The new pattern was valid, but it is not stored either: the update fails as a whole.
  EXPECT_EQ(text("SELECT match_type || pattern FROM account_exclusion_rules WHERE id = " + std::to_string(id)),
            "prefix88");
}

TEST_F(AccountRulesRoutesTest, ListsByScope) {
  add("suggestions", suggestion("4000"));
  add("suggestions", suggestion("81", "beta"));
  struct Case {
    std::string query;
    std::size_t size;
    std::string first_prefix;
  };
  // The list for acme has the 35 global rules and its own 4000, so 36; beta's 81 stays out. The
  // company's rule comes first. Unlike on create, "Global" is no error here: it filters nothing
  // and gives the 36 again.
  for (const Case& c : std::vector<Case>{{"", 36, "4000"}, {"scope=company", 1, "4000"}, {"scope=global", 35, "00"},
                                         {"scope=Global", 36, "4000"}}) {
    const HttpResponse reply = get(rules("/suggestions", c.query));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json items = body_of(reply)["items"];
    EXPECT_EQ(items.size(), c.size) << c.query;
    EXPECT_EQ(items[0]["prefix"], c.first_prefix) << c.query;
  }
  const Json globals_only = body_of(get(rules("/suggestions", "scope=global")))["items"];
  // The comparison covers the whole object, so a global rule must be listed without a company_id
  // member.
  EXPECT_EQ(globals_only[0], Json({{"id", 1}, {"scope", "global"}, {"prefix", "00"}, {"account_type", "Balance"},
                                   {"section_label", "Materiele vaste activa"}, {"priority", 100},
                                   {"notes", "Vaste activa (inventaris, apparatuur, etc.)"}}));
  EXPECT_EQ(globals_only[15]["prefix"], "40");  // the "ProfitLoss" rules after the "Balance" ones
  const Json exclusions = body_of(get(rules("/exclusions")))["items"];
  // No company exclusion was made in this test, so these are the seeded ones.
  EXPECT_EQ(exclusions.size(), 8u);
  EXPECT_EQ(exclusions[0]["match_type"], "keyword");
}

}  // namespace
}  // namespace brevanto::testing
