/*
 * Checks the HTTP endpoints that create, list, change and delete approval rules: what they store,
 * what they refuse and who may call them. Requests go out as a named user, and the result is
 * checked through the reply, the list and SQL on approval_rules. Refusals come at two levels: a
 * trigger that cannot be read gives 422 with the reader's text, while a readable rule that breaks
 * a condition gives 400 with an error key. An update passes the same conditions as a create.
 */
#include <gtest/gtest.h>

#include <regex>

#include "stack.h"

namespace brevanto::testing {
namespace {

const Json kAmountTrigger = {{"type", "amount_over"}, {"amount", "1000.50"}, {"side", "debit"}};

class RulesApi : public ApprovalsStack {
 protected:
  HttpResponse create(const Json& body, const HeaderList& headers = as("boss"), const std::string& query = "") {
    return post("/api/v1/approvals/rules/create" + query, body, headers);
  }
  Json list(const std::string& company = "acme") {
    return body_of(get("/api/v1/approvals/rules?company_id=" + company))["items"];
  }
};

TEST_F(RulesApi, CreateStoresTheRuleAndListShowsIt) {
  // The trigger's keys are sent in another order than they are stored, and name and group carry
  // blanks that must be trimmed.
  const HttpResponse r = create({{"company_id", "acme"},
                                 {"name", "  Grote uitgaven "},
                                 {"trigger", {{"amount", "1000.50"}, {"side", "debit"}, {"type", "amount_over"}}},
                                 {"approver_group_id", " grp_ctrl "},
                                 {"mode", "hard"},
                                 {"sort_order", -3}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json reply = body_of(r);
  const std::string id = reply["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("aprule_[0-9a-f]{32}"))) << id;
  EXPECT_EQ(reply["status"], "created");
  EXPECT_EQ(r.body, R"({"id":")" + id + R"(","status":"created"})");
  // The stored trigger is written anew from what was read, with type first, and is not a copy of
  // the text sent.
  EXPECT_EQ(text("SELECT trigger_json FROM approval_rules"), R"({"type":"amount_over","amount":"1000.50","side":"debit"})");

  const Json items = list();
  ASSERT_EQ(items.size(), 1u);
  const Json& item = items[0];
  // Collected in the order of the reply, so the comparison also fixes the order of the fields.
  std::vector<std::string> keys;
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "trigger", "approver_group_id", "mode", "enabled",
                                            "sort_order", "created_at", "updated_at"}));
  EXPECT_EQ(item["name"], "Grote uitgaven");
  EXPECT_EQ(item["trigger"], kAmountTrigger);
  EXPECT_EQ(item["approver_group_id"], "grp_ctrl");
  EXPECT_EQ(item["mode"], "hard");
  EXPECT_EQ(item["enabled"], true);
  EXPECT_EQ(item["sort_order"], -3);
  EXPECT_TRUE(std::regex_match(item["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(item["created_at"], item["updated_at"]);
  EXPECT_TRUE(list("default").empty());
}

TEST_F(RulesApi, CreateValidation) {
  struct Case {
    Json body;
    const char* expected;  // "<status> <error_key>", or "200 " + mode stored
  };
  const Json journal = {{"type", "journal"}, {"journal_id", "MEMO"}};
  // Several bodies break two conditions at once and so fix the order of the checks: a blank name
  // is reported before a missing group, a missing journal before the amount, and an amount of 0
  // before the bad side "Debit". Sides and operations are case sensitive. A mode of "HARD", or
  // none at all, is not refused but stored as soft.
  const Case cases[] = {
      {{{"name", "r"}, {"trigger", journal}}, "400 error.approval.group_required"},
      {{{"name", "   "}, {"trigger", journal}}, "400 error.approval.name_required"},
      {{{"name", "r"}, {"trigger", journal}, {"approver_group_id", "nope"}}, "400 error.approval.group_not_found"},
      {{{"name", "r"}, {"trigger", {{"type", "journal"}, {"journal_id", "  "}}}, {"approver_group_id", "grp_ctrl"}},
       "400 error.approval.journal_required"},
      {{{"name", "r"}, {"trigger", {{"type", "amount_over"}, {"amount", "0"}, {"side", "Debit"}}},
        {"approver_group_id", "grp_ctrl"}},
       "400 error.approval.amount_positive"},
      {{{"name", "r"}, {"trigger", {{"type", "amount_over"}, {"amount", "5"}, {"side", "Debit"}}},
        {"approver_group_id", "grp_ctrl"}},
       "400 error.approval.side_invalid"},
      {{{"name", "r"}, {"trigger", {{"type", "journal_and_amount"}, {"journal_id", ""}, {"amount", "0"}, {"side", "x"}}},
        {"approver_group_id", "grp_ctrl"}},
       "400 error.approval.journal_required"},
      {{{"name", "r"}, {"trigger", {{"type", "entity_change"}, {"entity_type", "transaction"}, {"operation", "any"}}},
        {"approver_group_id", "grp_ctrl"}},
       "400 error.approval.entity_type_invalid"},
      {{{"name", "r"}, {"trigger", {{"type", "entity_change"}, {"entity_type", "relation"}, {"operation", "ANY"}}},
        {"approver_group_id", "grp_ctrl"}},
       "400 error.approval.operation_invalid"},
      {{{"name", "r"}, {"trigger", {{"type", "entity_change"}, {"entity_type", "relation"}, {"operation", "any"}}},
        {"approver_group_id", "grp_ctrl"}, {"mode", "HARD"}},
       "200 soft"},
      {{{"name", "r"}, {"trigger", {{"type", "journal"}, {"journal_id", " MEMO "}}}, {"approver_group_id", "grp_ctrl"}},
       "200 soft"},
      {{{"name", "r"}, {"trigger", journal}, {"approver_group_id", "grp_ctrl"}, {"mode", "hard"}, {"enabled", false}},
       "200 hard"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = create(c.body, as("boss"), "?company_id=acme");
    // For an accepted rule the mode is read from the table, because the reply holds just id and
    // status.
    const std::string got =
        r.status == 200 ? "200 " + *text("SELECT mode FROM approval_rules WHERE id = '" +
                                         body_of(r)["id"].get<std::string>() + "'")
                        : error_of(r);
    EXPECT_EQ(got, c.expected) << c.body.dump();
  }
  // A refused side names the ones allowed.
  const HttpResponse side = create({{"name", "r"},
                                    {"trigger", {{"type", "amount_over"}, {"amount", "5"}, {"side", "Debit"}}},
                                    {"approver_group_id", "grp_ctrl"}},
                                   as("boss"), "?company_id=acme");
  EXPECT_EQ(body_of(side)["error_params"], Json({{"allowed", "debit,credit"}})) << side.body;
  // Only the accepted ones were stored; the journal id keeps its blanks.
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_rules"), 3);
  // Blanks count as empty in the check, so a journal id of two spaces was refused above, yet "
  // MEMO " is stored unchanged and not trimmed as a rule's name is.
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_rules WHERE trigger_json = "
                  "'{\"type\":\"journal\",\"journal_id\":\" MEMO \"}'"),
            1);
}

TEST_F(RulesApi, TriggerRefusalsAreTheReadersTexts) {
  struct Case {
    Json trigger;
    const char* message;
  };
  const std::string prefix = "Failed to deserialize the JSON body into the target type: ";
  // A wrong tag is reported at trigger.type, a missing tag or a fault in the other fields at
  // trigger. An amount has to be a string, so the number 5000 is refused. A trigger may also come
  // as an array with the tag first: ["amount_over","5"] leaves one element after the tag, where
  // amount and side make two.
  const Case cases[] = {
      {Json::object(), "trigger: missing field `type`"},
      {{{"type", "amount"}}, "trigger.type: unknown variant `amount`, expected one of `journal`, `amount_over`, "
                             "`journal_and_amount`, `entity_change`"},
      {{{"type", 5}}, "trigger.type: invalid type: integer `5`, expected variant identifier"},
      {{{"type", "amount_over"}, {"amount", 5000}, {"side", "debit"}},
       "trigger: invalid type: integer `5000`, expected a Decimal type representing a fixed-point number"},
      {{{"type", "amount_over"}, {"amount", "veel"}, {"side", "debit"}},
       "trigger: invalid value: string \"veel\", expected a Decimal type representing a fixed-point number"},
      {{{"type", "amount_over"}, {"amount", "5"}}, "trigger: missing field `side`"},
      {{{"type", "journal"}, {"journal_id", 700}}, "trigger: invalid type: integer `700`, expected a string"},
      {Json::array({"amount_over", "5"}),
       "trigger: invalid length 1, expected struct variant RuleTrigger::AmountOver with 2 elements"},
      {"journal", "trigger: invalid type: string \"journal\", expected internally tagged enum RuleTrigger"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = create({{"name", "r"}, {"trigger", c.trigger}, {"approver_group_id", "grp_ctrl"}});
    EXPECT_EQ(r.status, 422) << c.trigger.dump();
    // The column depends on the whole body around the trigger and is left open; the line is 1
    // because the body is sent without line breaks.
    EXPECT_TRUE(r.body.starts_with(prefix + c.message + " at line 1 column "))
        << c.trigger.dump() << " -> " << r.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_rules"), 0);
}

TEST_F(RulesApi, WhoMayWriteAndWhichCompany) {
  const Json body = {{"name", "r"}, {"trigger", kAmountTrigger}, {"approver_group_id", "grp_ctrl"}};
  // anna is admitted to acme but holds no approval.manage_rules there.
  EXPECT_EQ(error_of(create(body, as("anna"), "?company_id=acme")), "400 error.permission_denied");
  // The body's company must be the query's, and is checked against the caller.
  Json in_default = body;
  in_default["company_id"] = "default";
  // Boss may act in both companies, yet a body that names another company than the query gets 422.
  // This comes before the check of the group, which would have given the 400 of the next line.
  ASSERT_EQ(create(in_default, as("boss"), "?company_id=acme").status, 422);
  ASSERT_EQ(create(in_default, as("boss"), "?company_id=default").status, 400);  // grp_ctrl is acme's
  in_default["approver_group_id"] = *text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Admin'");
  ASSERT_EQ(create(in_default, as("boss"), "?company_id=default").status, 200);
  EXPECT_EQ(list("default").size(), 1u);
  in_default["company_id"] = "acme";
  EXPECT_EQ(create(in_default, as("anna"), "?company_id=acme").status, 400);
  // Even holding the key in acme, anna may not use "default".
  join("anna", *text("SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Boekhouder'"));
  Json elsewhere = body;
  elsewhere["company_id"] = "default";
  // Body and query differ here just as in the 422 for boss above, but anna gets 403: whether the
  // caller is admitted to the body's company is decided before the two are compared.
  EXPECT_EQ(create(elsewhere, as("anna"), "?company_id=acme").status, 403);
  // Anyone admitted to the company may read the rules; a doubled company_id is refused.
  EXPECT_EQ(get("/api/v1/approvals/rules?company_id=default", as("boss")).status, 200);
  EXPECT_EQ(get("/api/v1/approvals/rules?company_id=acme&company_id=acme", as("anna")).status, 400);
}

TEST_F(RulesApi, ListOrderAndStoredOddities) {
  // These three end up in name order and not in order of creation. Names compare by byte value, so
  // "B" comes before "a" and "b".
  for (const char* name : {"b", "B", "a"}) create_rule(name, kAmountTrigger, "grp_ctrl", "soft");
  // Written straight into the table, as the endpoint refuses such triggers. Their sort_order of -1
  // and 5 puts them at the two ends of the list.
  storage::execute(*storage().acquire(),
                   "INSERT INTO approval_rules (id, company_id, name, trigger_json, sort_order, enabled) VALUES "
                   "('r-bad', 'acme', 'zz', 'geen json', -1, 0), ('r-empty', 'acme', 'zz', '{}', 5, 1)");
  const Json items = list();
  std::vector<std::string> names;
  for (const Json& item : items) names.push_back(item["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"zz", "B", "a", "b", "zz"}));
  // Stored text that is no JSON is listed as null, so one bad row does not make the whole list
  // fail; "{}" is valid JSON and comes back as it is, though it lacks a type. The group was left
  // out of the insert and reads as an empty string.
  EXPECT_TRUE(items[0]["trigger"].is_null());
  EXPECT_EQ(items[0]["enabled"], false);
  EXPECT_EQ(items[0]["approver_group_id"], "");
  EXPECT_EQ(items[4]["trigger"], Json::object());
}

TEST_F(RulesApi, UpdateChangesOnlyWhatIsGivenAndChecksTheResult) {
  const std::string id = create_rule("Grote uitgaven", kAmountTrigger, "grp_ctrl", "hard");
  const auto update = [&](Json body, const HeaderList& headers = as("boss")) {
    body["id"] = id;
    return post("/api/v1/approvals/rules/update?company_id=acme", body, headers);
  };
  // A null counts as not given: the name has to stay, while enabled changes.
  const HttpResponse r = update({{"enabled", false}, {"name", nullptr}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  Json item = list()[0];
  EXPECT_EQ(item["enabled"], false);
  EXPECT_EQ(item["name"], "Grote uitgaven");
  EXPECT_EQ(item["mode"], "hard");
  EXPECT_EQ(item["trigger"], kAmountTrigger);
  // An update writes the time in another form than a create: with a T, a UTC offset and an
  // optional fraction of 3, 6 or 9 digits, where a new rule has a space and no offset. Code that
  // compares the two columns as text must allow for this.
  EXPECT_TRUE(std::regex_match(item["updated_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << item["updated_at"];

  // The rule as it would stand is checked again, so no rule names a group that does not exist.
  struct Case {
    Json change;
    const char* expected;
  };
  const Case cases[] = {
      {{{"approver_group_id", "weg"}}, "400 error.approval.group_not_found"},
      {{{"approver_group_id", ""}}, "400 error.approval.group_required"},
      {{{"name", " "}}, "400 error.approval.name_required"},
      {{{"trigger", {{"type", "amount_over"}, {"amount", "0"}, {"side", "debit"}}}}, "400 error.approval.amount_positive"},
      {{{"mode", "whatever"}, {"sort_order", 7}, {"approver_group_id", "grp_dir"}}, "200 "},
  };
  // The accepted case expects "200 ", which is what error_of gives for a reply without an error
  // key. The four refused changes must leave the rule alone, so the values read next come from the
  // last case, where the unknown mode becomes soft.
  for (const Case& c : cases) EXPECT_EQ(error_of(update(c.change)), c.expected) << c.change.dump();
  item = list()[0];
  EXPECT_EQ(item["mode"], "soft");
  EXPECT_EQ(item["sort_order"], 7);
  EXPECT_EQ(item["approver_group_id"], "grp_dir");
  EXPECT_EQ(item["trigger"], kAmountTrigger);

  EXPECT_EQ(error_of(update({{"enabled", true}}, as("anna"))), "400 error.permission_denied");
  // A rule that is not there: nothing changes and nothing fails.
  EXPECT_EQ(post("/api/v1/approvals/rules/update?company_id=acme", {{"id", "aprule_none"}, {"name", "x"}}).body,
            R"({"status":"updated"})");
}

TEST_F(RulesApi, Delete) {
  const std::string id = create_rule("r", kAmountTrigger, "grp_ctrl", "soft");
  EXPECT_EQ(error_of(post("/api/v1/approvals/rules/delete?company_id=acme", {{"id", id}}, as("anna"))),
            "400 error.permission_denied");
  // The second round finds no rule any more and still gets the same reply, so a delete can be
  // repeated without an error.
  for (int i = 0; i < 2; ++i) {
    const HttpResponse r = post("/api/v1/approvals/rules/delete?company_id=acme", {{"id", id}});
    EXPECT_EQ(r.body, R"({"status":"deleted"})");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_rules"), 0);
}

}  // namespace
}  // namespace brevanto::testing
