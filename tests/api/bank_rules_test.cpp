// The match-rule routes: create, replace, switch, delete and list under "bank.import", the
// checks of a rule body and the refusals of its reader.

#include <gtest/gtest.h>

#include "bank_stack.h"

namespace brevanto::testing {
namespace {

// Drives the match-rule endpoints as users with different rights and checks each outcome twice: in
// the reply, and in what the list or the table holds afterwards. The first test carries one rule's
// id from create to delete, so its steps depend on their order. The second sets the company of the
// query against that of the body. The third runs a table of bodies through create and counts the
// rows that remain.
const std::string kRules = "/api/v1/bank/match-rules";

class BankRules : public BankStack {
 protected:
  HttpResponse list(const std::string& company = "acme") const {
    return get(kRules + "?company_id=" + company, as("bea"));
  }
  // Each call sends a new request, so items()[0] after a change shows the stored rule, not an
  // earlier reply.
  Json items(const std::string& company = "acme") const { return body_of(list(company))["items"]; }
};

TEST_F(BankRules, KeptUnderBankImport) {
  // The untidy input is deliberate: the list below must show the name and account trimmed, the
  // empty pattern and note as null, and "900" as "900.00".
  const HttpResponse created = send("POST", kRules + "?company_id=acme",
                                    {{"name", "  Huur  "}, {"target_account_id", " 4100 "}, {"direction", "debit"},
                                     {"description_pattern", ""}, {"amount_max", "900"}, {"note", ""}},
                                    as("bea"));
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = body_of(created).value("id", "");
  // "brule_" and the 32 lower-case hexadecimal digits of a version 4 UUID.
  ASSERT_EQ(id.size(), 38u) << id;
  EXPECT_TRUE(id.starts_with("brule_")) << id;
  // The search starts at 6, past "brule_", whose own letters are not all hexadecimal digits.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 6), std::string::npos) << id;
  // Index 18 is 6 for the prefix plus 12: the thirteenth digit of a UUID written without hyphens,
  // which holds its version.
  EXPECT_EQ(id[18], '4') << id;
  EXPECT_EQ(created.body, R"({"id":")" + id + R"(","status":"created"})");

  const Json listed = items();
  ASSERT_EQ(listed.size(), 1u);
  // The two times can't be known beforehand, so they are copied from the reply into the expected
  // rule; the comparison proves the other values, not the times.
  const std::string stamp = listed[0].value("created_at", "");
  EXPECT_EQ(listed[0].dump(),
            Json({{"id", id}, {"name", "Huur"}, {"enabled", true}, {"priority", 100},
                  {"counterparty_iban_pattern", nullptr}, {"counterparty_name_pattern", nullptr},
                  {"description_pattern", nullptr}, {"amount_min", nullptr}, {"amount_max", "900.00"},
                  {"direction", "debit"}, {"target_account_id", "4100"}, {"target_relation_id", nullptr},
                  {"target_vat_code", nullptr}, {"confidence_override", "0.95"}, {"match_mode", "like"},
                  {"note", nullptr}, {"created_at", stamp}, {"updated_at", listed[0].value("updated_at", "")}})
                .dump());

  // Replaced whole: members left out take their defaults.
  const HttpResponse updated = send("PUT", kRules + "/" + id + "?company_id=acme",
                                    {{"name", "Huur kantoor"}, {"target_account_id", "4110"}, {"priority", -5},
                                     {"description_pattern", "huur%"}, {"enabled", false}},
                                    as("bea"));
  EXPECT_EQ(updated.body, R"({"id":")" + id + R"(","status":"updated"})");
  Json rule = items()[0];
  EXPECT_EQ(rule["name"], "Huur kantoor");
  EXPECT_EQ(rule["priority"], -5);
  EXPECT_EQ(rule["enabled"], false);
  // The rule had "debit" and "900.00" before and the replacement named neither, so a merge instead
  // of a replacement would fail here and on the next check.
  EXPECT_EQ(rule["direction"], "any");
  EXPECT_TRUE(rule["amount_max"].is_null());

  // The request names no wanted state: the switch inverts what is stored, here the false set by
  // the replacement.
  EXPECT_EQ(send("POST", kRules + "/" + id + "/toggle?company_id=acme", Json::object(), as("bea")).body,
            R"({"id":")" + id + R"(","status":"toggled"})");
  EXPECT_EQ(items()[0]["enabled"], true);

  // Without "bank.import" nothing changes; the list stays open to every user of the company.
  struct Refused {
    std::string method, path;
    Json body;
  };
  // A valid rule, its direction being condition enough, so a refusal below comes from the missing
  // right and not from a check of the body.
  const Json body = {{"name", "X"}, {"target_account_id", "4000"}, {"direction", "credit"}};
  for (const Refused& r : std::vector<Refused>{{"POST", "", body},
                                               {"PUT", "/" + id, body},
                                               {"DELETE", "/" + id, Json::object()},
                                               {"POST", "/" + id + "/toggle", Json::object()}}) {
    const HttpResponse reply = send(r.method, kRules + r.path + "?company_id=acme", r.body, as("ada"));
    EXPECT_EQ(reply.status, 400) << r.method << r.path;
    EXPECT_EQ(body_of(reply).value("error_key", ""), "error.permission_denied") << r.method << r.path;
  }
  // A user who only reads gets 403, where ada above gets 400 with an error key.
  EXPECT_EQ(send("POST", kRules + "?company_id=acme", body, as("rita")).status, 403);
  EXPECT_EQ(get(kRules + "?company_id=acme", as("ada")).status, 200);
  // Name and switch are as they stood before the refused requests; a toggle let through would have
  // left enabled false.
  EXPECT_EQ(items()[0]["name"], "Huur kantoor");
  EXPECT_EQ(items()[0]["enabled"], true);

  EXPECT_EQ(send("DELETE", kRules + "/" + id + "?company_id=acme", Json::object(), as("bea")).body,
            R"({"id":")" + id + R"(","status":"deleted"})");
  // The empty list also shows that none of the refused creates stored its rule "X".
  EXPECT_EQ(list().body, R"({"items":[]})");
}

TEST_F(BankRules, TheBodysCompanyIsAdmittedAndNeedsTheRightThere) {
  const Json body = {{"company_id", "default"}, {"name", "Elders"}, {"target_account_id", "4000"},
                     {"direction", "credit"}};
  EXPECT_EQ(send("POST", kRules + "?company_id=acme", body, as("bea")).status, 403);
  // Counted over all companies, so a row stored under either "acme" or "default" would show.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_match_rules"), 0);
  // The query names another company than the body: refused, nothing stored.
  EXPECT_EQ(send("POST", kRules + "?company_id=acme", body).status, 422);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_match_rules"), 0);
  // Without a company in the query the body's alone decides, and the rule lands in "default", not
  // in the list of "acme".
  EXPECT_EQ(send("POST", kRules, body).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_match_rules WHERE company_id = 'default'"), 1);
  EXPECT_EQ(list().body, R"({"items":[]})");
}

TEST_F(BankRules, ChecksOfARule) {
  struct Case {
    std::string name;
    Json body;
    std::string expected;  // the error key, "created", or the start of the reader's refusal
  };
  // Valid but for a condition, so cases that aim at another outcome often add a direction or a
  // pattern.
  const Json base = {{"name", "Regel"}, {"target_account_id", "4000"}};
  // Works on a copy of base: members in changes replace those of the same name and the others are
  // added.
  auto with = [&](Json changes) {
    Json body = base;
    body.update(changes);
    return body;
  };
  // Some cases fix which check speaks first: the blank name also has an empty account, yet the
  // name's error is expected. The pattern "(" is an unclosed group as a regex but plain text in
  // like mode. An array body is read by position: eleven values reach the account "4000", ten stop
  // short of it.
  const std::vector<Case> cases = {
      {"blank name", with({{"name", "   "}, {"target_account_id", ""}}), "error.bank_rule.name_required"},
      {"blank account", with({{"target_account_id", " "}}), "error.bank_rule.account_required"},
      {"direction in capitals", with({{"direction", "Credit"}}), "error.bank_rule.invalid_direction"},
      {"mode in capitals", with({{"match_mode", "REGEX"}, {"direction", "debit"}}), "error.bank_rule.invalid_match_mode"},
      {"invalid regex", with({{"match_mode", "regex"}, {"description_pattern", "("}}), "error.bank_rule.invalid_regex"},
      {"regex too long", with({{"match_mode", "regex"}, {"counterparty_name_pattern", std::string(1001, 'a')}}),
       "error.bank_rule.invalid_regex"},
      {"no condition", base, "error.bank_rule.no_condition"},
      {"an empty bound is no condition", with({{"amount_min", ""}}), "error.bank_rule.no_condition"},
      {"a direction alone", with({{"direction", "debit"}}), "created"},
      {"the same pattern in like mode", with({{"description_pattern", "("}}), "created"},
      {"a bound of letters", with({{"amount_min", "tien"}}), "error.amount.invalid"},
      {"a bound beyond the cent", with({{"amount_max", "10.001"}}), "error.amount.too_many_decimals"},
      {"bound as a number", with({{"amount_min", 10}}), "Failed to deserialize the JSON body"},
      {"enabled null", with({{"direction", "debit"}, {"enabled", nullptr}}), "Failed to deserialize the JSON body"},
      {"priority with a fraction", with({{"direction", "debit"}, {"priority", 1.5}}),
       "Failed to deserialize the JSON body"},
      {"array of eleven values",
       Json::array({nullptr, "Regel", true, 5, nullptr, nullptr, "%x%", nullptr, nullptr, "any", "4000"}), "created"},
      {"array of ten values", Json::array({nullptr, "Regel", true, 5, nullptr, nullptr, "%x%", nullptr, nullptr, "any"}),
       "Failed to deserialize the JSON body"},
  };
  // Grows with each case that expects "created", three in this table, and is compared with the
  // rows after the loop.
  std::int64_t stored = 0;
  for (const Case& c : cases) {
    const HttpResponse reply = send("POST", kRules + "?company_id=acme", c.body, as("bea"));
    if (c.expected == "created") {
      EXPECT_EQ(reply.status, 200) << c.name << ": " << reply.body;
      ++stored;
    } else if (c.expected.starts_with("error.")) {
      // An unreadable amount answers 422, a broken rule check 400; both carry an error key.
      EXPECT_EQ(reply.status, c.expected.starts_with("error.amount.") ? 422 : 400) << c.name;
      EXPECT_EQ(body_of(reply).value("error_key", ""), c.expected) << c.name;
    } else {
      EXPECT_EQ(reply.status, 422) << c.name;
      // The reader's refusal is matched by its start only, so the detail after it may differ per
      // case.
      EXPECT_TRUE(reply.body.starts_with(c.expected)) << c.name << ": " << reply.body;
    }
  }
  // A refused body that left a row, or an accepted one that left none, breaks this equality. The
  // rule added next would count too, so the check comes first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_match_rules"), stored);
  // A refused replace leaves the rule as it was.
  const std::string id = add_bank_rule(with({{"direction", "debit"}}));
  EXPECT_EQ(send("PUT", kRules + "/" + id + "?company_id=acme", with({{"direction", "in"}})).status, 400);
  // Read straight from the table, so the check doesn't rest on the list route.
  EXPECT_EQ(text("SELECT direction FROM bank_match_rules WHERE id = '" + id + "'"), "debit");
}

}  // namespace
}  // namespace brevanto::testing
