// The shared request bodies: what each reads to (written back, so defaults and absent
// members show), how null is taken, and every refusal with its exact text.

#include <gtest/gtest.h>

#include <string>

#include "body_cases.h"
#include "json/shared_bodies.h"

namespace brevanto::json {
namespace {

using cases::Case;
using cases::outcome;
using cases::run;

TEST(SharedBodies, CompanyOnlyAndIdBodies) {
  run({
      {"{}", outcome<RunBody>, R"({"company_id":null})"},
      {R"({"company_id":null})", outcome<PollNowBody>, R"({"company_id":null})"},
      {R"({"company_id":"acme","x":[1,{"y":[]}]})", outcome<AutoAssignBody>, R"({"company_id":"acme"})"},
      {R"(["acme"])", outcome<RunBody>, R"({"company_id":"acme"})"},
      {R"({"company_id":5})", outcome<RunBody>,
       "refused: company_id: invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"({"company_id":"a","company_id":"b"})", outcome<PollNowBody>,
       "refused: duplicate field `company_id` at line 1 column 30"},
      // One member table, three names in refusals.
      {R"("acme")", outcome<PollNowBody>,
       "refused: invalid type: string \"acme\", expected struct PollNowBody at line 1 column 6"},
      {"[]", outcome<AutoAssignBody>,
       "refused: invalid length 0, expected struct AutoAssignBody with 1 element at line 1 column 2"},
      {"[]", outcome<RunBody>, "refused: invalid length 0, expected struct RunBody with 1 element at line 1 column 2"},

      {R"({"id":"d1"})", outcome<IdPayload>, R"({"id":"d1","company_id":null})"},
      {R"({"id":5})", outcome<IdPayload>, "refused: id: invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"company_id":"acme"})", outcome<IdPayload>, "refused: missing field `id` at line 1 column 21"},
      {"null", outcome<IdPayload>, "refused: invalid type: null, expected struct IdPayload at line 1 column 4"},
  });
}

TEST(SharedBodies, GroupBodies) {
  run({
      {R"({"name":"Kas"})", outcome<GroupCreatePayload>,
       R"({"company_id":null,"name":"Kas","description":null,"permissions":[]})"},
      {R"({"name":"Kas","permissions":["booking.create"],"description":"d"})", outcome<GroupCreatePayload>,
       R"({"company_id":null,"name":"Kas","description":"d","permissions":["booking.create"]})"},
      {R"({"name":"Kas","permissions":null})", outcome<GroupCreatePayload>,
       "refused: permissions: invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"permissions":[]})", outcome<GroupCreatePayload>, "refused: missing field `name` at line 1 column 18"},
      {R"(["c","Kas",null])", outcome<GroupCreatePayload>,
       R"({"company_id":"c","name":"Kas","description":null,"permissions":[]})"},
      {R"(["c","Kas"])", outcome<GroupCreatePayload>,
       "refused: invalid length 2, expected struct CreatePayload with 4 elements at line 1 column 11"},
      {R"({"id":"g1"})", outcome<GroupUpdatePayload>,
       R"({"id":"g1","company_id":null,"name":null,"description":null})"},
      {R"({"name":"x"})", outcome<GroupUpdatePayload>, "refused: missing field `id` at line 1 column 12"},
  });
}

TEST(SharedBodies, BulkAndDismissBodies) {
  const std::string item = R"({"account_id":"4000","month":1,"amount":"12.50"})";
  run({
      {R"({"ids":[1,2],"action":"approve"})", outcome<TransactionBulkBody>,
       R"({"company_id":null,"ids":[1,2],"action":"approve","note":null})"},
      {R"({"action":"approve"})", outcome<TransactionBulkBody>, "refused: missing field `ids` at line 1 column 20"},
      {R"({"ids":[1]})", outcome<TransactionBulkBody>, "refused: missing field `action` at line 1 column 11"},

      {R"({"fiscal_year":2024,"items":[)" + item + "]}", outcome<BudgetBulkBody>,
       R"({"company_id":null,"fiscal_year":2024,"items":[{"account_id":"4000","month":1,"amount":"12.50","note":null}]})"},
      {R"({"fiscal_year":2024,"items":[{"account_id":"4000","month":13,"amount":"1"}]})", outcome<BudgetBulkBody>,
       R"({"company_id":null,"fiscal_year":2024,"items":[{"account_id":"4000","month":13,"amount":"1","note":null}]})"},
      {R"({"fiscal_year":2024,"items":[)" + item + R"(,{"account_id":"4000","month":256,"amount":"1"}]})",
       outcome<BudgetBulkBody>,
       "refused: items[1].month: invalid value: integer `256`, expected u8 at line 1 column 110"},
      {R"({"fiscal_year":2024,"items":[{"account_id":"4000","month":1,"amount":12.5}]})", outcome<BudgetBulkBody>,
       "refused: items[0].amount: invalid type: floating point `12.5`, expected a string at line 1 column 73"},
      {R"({"fiscal_year":2024,"items":[{"account_id":"4000","month":1}]})", outcome<BudgetBulkBody>,
       "refused: items[0]: missing field `amount` at line 1 column 60"},
      {R"({"items":[]})", outcome<BudgetBulkBody>, "refused: missing field `fiscal_year` at line 1 column 12"},

      {R"({"ids":[]})", outcome<StagingDismissBody>, R"({"company_id":null,"ids":[]})"},
      {R"({"ids":["7"]})", outcome<StagingDismissBody>,
       "refused: ids[0]: invalid type: string \"7\", expected i64 at line 1 column 11"},
      {R"({"transaction_id":3,"anomaly_type":"outlier"})", outcome<AnomalyDismissBody>,
       R"({"company_id":null,"transaction_id":3,"anomaly_type":"outlier"})"},
      {R"({"transaction_id":3})", outcome<AnomalyDismissBody>,
       "refused: missing field `anomaly_type` at line 1 column 20"},
      {"5", outcome<AnomalyDismissBody>,
       "refused: invalid type: integer `5`, expected struct DismissBody at line 1 column 1"},
  });
}

TEST(SharedBodies, TotpSetupAcceptsAnyObject) {
  run({
      {"{}", outcome<TotpSetupBody>, "{}"},
      {R"({"secret":"x","n":[1,{"a":null}]})", outcome<TotpSetupBody>, "{}"},
      {"[]", outcome<TotpSetupBody>, "{}"},
      // The route treats these like {}: the body is optional there.
      {"[1,2]", outcome<TotpSetupBody>, "refused: trailing characters at line 1 column 2"},
      {"not json", outcome<TotpSetupBody>, "refused: expected ident at line 1 column 2"},
  });
}

TEST(SharedBodies, AnnualReportAndAnalysisBodies) {
  run({
      {R"({"parent":"activa","label":"Kas"})", outcome<CreateSectionBody>,
       R"({"company_id":null,"parent":"activa","label":"Kas","sort_order":null,"show_detail":null,)"
       R"("calculated":null,"calculated_formula":null})"},
      {R"({"parent":"activa"})", outcome<CreateSectionBody>, "refused: missing field `label` at line 1 column 19"},
      {R"({"id":7,"label":"Bank","show_detail":true})", outcome<UpdateSectionBody>,
       R"({"id":7,"company_id":null,"parent":null,"label":"Bank","sort_order":null,"show_detail":true,)"
       R"("calculated":null,"calculated_formula":null})"},
      {R"({"id":"7"})", outcome<UpdateSectionBody>,
       "refused: id: invalid type: string \"7\", expected i64 at line 1 column 9"},

      {R"({"dimension_id":"d","code":"P1","name":"Project 1","budget_amount":"1000.00"})", outcome<ValuePayload>,
       R"({"company_id":null,"dimension_id":"d","code":"P1","name":"Project 1","description":null,)"
       R"("parent_id":null,"start_date":null,"end_date":null,"lead_user_id":null,"budget_amount":"1000.00"})"},
      {R"({"dimension_id":"d","name":"Project 1"})", outcome<ValuePayload>,
       "refused: missing field `code` at line 1 column 39"},

      {R"({"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":"1500.50","offset_account_id":"0600"})",
       outcome<BookCorrectionBody>,
       R"({"company_id":null,"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":"1500.50",)"
       R"("target_account_id":null,"offset_account_id":"0600","description":null,"journal_id":null})"},
      {R"({"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":1500.5,"offset_account_id":"0600"})",
       outcome<BookCorrectionBody>,
       "refused: target_opening_balance: invalid type: floating point `1500.5`, expected a string at line 1 "
       "column 73"},
      {R"({"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":"1"})", outcome<BookCorrectionBody>,
       "refused: missing field `offset_account_id` at line 1 column 71"},
  });
}

TEST(SharedBodies, RestoreAsScenarioTakesABareFileNameOnly) {
  run({
      {R"({"filename":"brevanto_2024-03-01_10-00-00.db"})", outcome<RestoreAsScenarioBody>,
       R"({"filename":"brevanto_2024-03-01_10-00-00.db","password":null,"source_company_id":null})"},
      {R"({"filename":"brevanto_2024.db.enc","password":"geheim","source_company_id":"acme"})",
       outcome<RestoreAsScenarioBody>,
       R"({"filename":"brevanto_2024.db.enc","password":"geheim","source_company_id":"acme"})"},
      {R"({"password":"x"})", outcome<RestoreAsScenarioBody>, "refused: missing field `filename` at line 1 column 16"},
      {R"({"filename":5})", outcome<RestoreAsScenarioBody>,
       "refused: filename: invalid type: integer `5`, expected a string at line 1 column 13"},
  });
  const std::vector<std::string> refused = {
      "../brevanto.db", "backups/brevanto.db", R"(backups\\brevanto.db)", "/etc/passwd", "C:brevanto.db", "..",
      "brevanto..db",   "",                    "a\\u0000b"};
  for (const auto& name : refused) {
    const std::string body = R"({"filename":")" + name + R"("})";
    SCOPED_TRACE(body);
    const std::string result = outcome<RestoreAsScenarioBody>(body);
    EXPECT_TRUE(result.starts_with("refused: filename: invalid value: string ")) << result;
    EXPECT_TRUE(result.ends_with(", expected a backup file name without folders or \"..\" at line 1 column " +
                                 std::to_string(body.size() - 1)))
        << result;
  }
  EXPECT_EQ(outcome<RestoreAsScenarioBody>(R"({"filename":"../x.db"})"),
            "refused: filename: invalid value: string \"../x.db\", expected a backup file name without folders or "
            "\"..\" at line 1 column 21");
}

}  // namespace
}  // namespace brevanto::json
