// Shared request bodies that carry free JSON values or records of other groups: their
// defaults, the three states of an update's description, the dropped report owner, and
// their refusals.

#include <gtest/gtest.h>

#include <string>

#include "body_cases.h"
#include "json/free_value_bodies.h"

namespace brevanto::json {
namespace {

using cases::Case;
using cases::outcome;
using cases::run;

// Runs request bodies through their readers and compares the outcome with an exact text: either
// the record written out again with its defaults filled in, or "refused: " with the reader's
// message. Each table row holds the body sent, the reader for one record type and the expected
// outcome. The separate test on updates looks at the record's own members, because it concerns a
// difference between absent and null that has to survive writing and reading. The constant here is
// the written form of a report config sent as `{}`, spliced into the first expected text.
const std::string kEmptyConfig =
    R"({"rows":[],"columns":[],"measure":null,"filter":null,"sort":null,"insights":null})";

// Creation fills absent members with defaults, while an update has no defaults to fill: its absent
// members are written as null, except the description, which is left out.
TEST(FreeValueBodies, CustomReportBodies) {
  // The dropped owner is still checked for its type, so 7 is refused although a text would have
  // been discarded. Unknown config members such as `x` are skipped. A default stands in for an
  // absent member and not for null, which is why `"pinned_dashboard":null` is refused. A refused
  // scalar is placed at its last character, column 26 for the 5 in `"config":5`; a refused map is
  // placed just before its brace, column 33 with the brace at 34. A repeated description is
  // refused at the end of its second name, column 43, before its value is read.
  run({
      {R"({"name":"Omzet","config":{}})", outcome<ReportCreatePayload>,
       R"({"company_id":null,"name":"Omzet","description":null,"report_type":"ledger","visibility":"private",)"
       R"("owner_user_id":null,"config":)" + kEmptyConfig + R"(,"chart_type":"none","pinned_dashboard":false})"},
      // The owner is the authenticated user: a sent owner is read and dropped.
      {R"({"name":"Omzet","owner_user_id":"someone-else","config":{"rows":[{"type":"account_group"}],)"
       R"("measure":"net","x":1},"pinned_dashboard":true})",
       outcome<ReportCreatePayload>,
       R"({"company_id":null,"name":"Omzet","description":null,"report_type":"ledger","visibility":"private",)"
       R"("owner_user_id":null,"config":{"rows":[{"type":"account_group"}],"columns":[],"measure":"net",)"
       R"("filter":null,"sort":null,"insights":null},"chart_type":"none","pinned_dashboard":true})"},
      {R"({"name":"Omzet","owner_user_id":7,"config":{}})", outcome<ReportCreatePayload>,
       "refused: owner_user_id: invalid type: integer `7`, expected a string at line 1 column 33"},
      {R"({"name":"Omzet"})", outcome<ReportCreatePayload>, "refused: missing field `config` at line 1 column 16"},
      {R"({"name":"Omzet","config":{"rows":{}}})", outcome<ReportCreatePayload>,
       "refused: config.rows: invalid type: map, expected a sequence at line 1 column 33"},
      {R"({"name":"Omzet","config":{},"pinned_dashboard":null})", outcome<ReportCreatePayload>,
       "refused: pinned_dashboard: invalid type: null, expected a boolean at line 1 column 51"},
      {R"({"name":"Omzet","config":5})", outcome<ReportCreatePayload>,
       "refused: config: invalid type: integer `5`, expected struct ReportConfig at line 1 column 26"},

      // description: absent leaves it, null removes it, a text replaces it.
      {R"({"id":"r1"})", outcome<ReportUpdatePayload>,
       R"({"id":"r1","company_id":null,"name":null,"visibility":null,"config":null,"chart_type":null,)"
       R"("pinned_dashboard":null})"},
      {R"({"id":"r1","description":null})", outcome<ReportUpdatePayload>,
       R"({"id":"r1","company_id":null,"name":null,"description":null,"visibility":null,"config":null,)"
       R"("chart_type":null,"pinned_dashboard":null})"},
      {R"({"id":"r1","description":""})", outcome<ReportUpdatePayload>,
       R"({"id":"r1","company_id":null,"name":null,"description":"","visibility":null,"config":null,)"
       R"("chart_type":null,"pinned_dashboard":null})"},
      {R"({"id":"r1","description":5})", outcome<ReportUpdatePayload>,
       "refused: description: invalid type: integer `5`, expected a string at line 1 column 26"},
      {R"({"id":"r1","description":null,"description":"x"})", outcome<ReportUpdatePayload>,
       "refused: duplicate field `description` at line 1 column 43"},
      {R"({"description":"x"})", outcome<ReportUpdatePayload>, "refused: missing field `id` at line 1 column 19"},
  });
}

TEST(FreeValueBodies, UpdateDescriptionKeepsItsThreeStates) {
  // The bodies differ in the description alone, so a difference between the records comes from
  // that member.
  const auto absent = read_body<ReportUpdatePayload>(R"({"id":"r"})");
  const auto cleared = read_body<ReportUpdatePayload>(R"({"id":"r","description":null})");
  const auto replaced = read_body<ReportUpdatePayload>(R"({"id":"r","description":"Nieuw"})");
  EXPECT_FALSE(absent.description.given);
  EXPECT_TRUE(cleared.description.given);
  // Here given is true and value is empty. Code that looks at value alone cannot tell this state
  // from the absent one, so given has to be tested first.
  EXPECT_FALSE(cleared.description.value.has_value());
  EXPECT_TRUE(replaced.description.given);
  EXPECT_EQ(replaced.description.value, "Nieuw");
  // Written and read again, each state stays what it was.
  for (const auto* body : {&absent, &cleared, &replaced}) {
    // This holds because an absent description is left out of the written text. Written as null,
    // it would come back with given set, and an update meant to leave the description alone would
    // clear it.
    EXPECT_EQ(read_body<ReportUpdatePayload>(to_json(*body)), *body);
  }
}

// Credentials and config hold free JSON. Credentials may be a text or an object but must be
// present; an absent config becomes `{}`.
TEST(FreeValueBodies, IntegrationBody) {
  // Free values come back as sent: `z` stays before `a`, and the list keeps true, null and 1.5.
  // Absent sandbox and interval read as false and 15. The interval must be a JSON number, so the
  // text "15" is refused even though its digits would fit, and null does not stand for the default
  // of sandbox.
  run({
      {R"({"provider":"mollie","name":"Mollie","credentials":"live_key"})", outcome<IntegrationCreatePayload>,
       R"({"company_id":null,"provider":"mollie","name":"Mollie","sandbox":false,"credentials":"live_key",)"
       R"("config":{},"sync_journal_id":null,"sync_interval_minutes":15})"},
      {R"({"provider":"shopify","name":"S","credentials":{"z":1,"a":[true,null,1.5]},"config":{"b":"2","a":{}},)"
       R"("sync_interval_minutes":60,"sandbox":true})",
       outcome<IntegrationCreatePayload>,
       R"({"company_id":null,"provider":"shopify","name":"S","sandbox":true,"credentials":{"z":1,"a":[true,null,1.5]},)"
       R"("config":{"b":"2","a":{}},"sync_journal_id":null,"sync_interval_minutes":60})"},
      {R"({"provider":"mollie","name":"Mollie"})", outcome<IntegrationCreatePayload>,
       "refused: missing field `credentials` at line 1 column 37"},
      {R"({"provider":"mollie","name":"M","credentials":{},"sandbox":null})", outcome<IntegrationCreatePayload>,
       "refused: sandbox: invalid type: null, expected a boolean at line 1 column 63"},
      {R"({"provider":"mollie","name":"M","credentials":{},"sync_interval_minutes":"15"})",
       outcome<IntegrationCreatePayload>,
       "refused: sync_interval_minutes: invalid type: string \"15\", expected i64 at line 1 column 77"},
  });
}

// Covers two imports that share the default mode "merge" but differ in their data, and two bodies
// that carry a list of items.
TEST(FreeValueBodies, ImportAndItemBodies) {
  // The config import keeps its data as free JSON, so null counts as a value and only a missing
  // member is refused. The other import reads data into a record whose two lists default to empty;
  // that is why `[]`, the array form with no elements, is accepted there. The same `[]` is refused
  // for the reorder and batch bodies, whose array form needs both elements, although company_id
  // may be absent from the object form. Paths count items from 0: the bad journal_id sits in the
  // second item and is named items[1], after an empty first item was read without complaint.
  run({
      {R"({"data":{"z":1,"a":[2]}})", outcome<ConfigImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"z":1,"a":[2]}})"},
      {R"({"mode":"replace","data":null})", outcome<ConfigImportBody>,
       R"({"company_id":null,"mode":"replace","data":null})"},
      {R"({"mode":"merge"})", outcome<ConfigImportBody>, "refused: missing field `data` at line 1 column 16"},
      {R"({"data":{}})", outcome<ImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"suggestions":[],"exclusions":[]}})"},
      {R"({"data":{"exclusions":[{"pattern":"x"}]},"mode":null})", outcome<ImportBody>,
       "refused: mode: invalid type: null, expected a string at line 1 column 52"},
      {R"({"data":{"suggestions":{}}})", outcome<ImportBody>,
       "refused: data.suggestions: invalid type: map, expected a sequence at line 1 column 23"},
      {R"({"data":[]})", outcome<ImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"suggestions":[],"exclusions":[]}})"},
      {R"("x")", outcome<ImportBody>, "refused: invalid type: string \"x\", expected struct ImportBody at line 1 column 3"},

      {R"({"items":[]})", outcome<BatchBody>, R"({"company_id":null,"items":[]})"},
      {R"({"items":[{"date":"2024-03-01","journal_id":"I","amount":"12.50","vat_rate":21}]})", outcome<BatchBody>,
       R"({"company_id":null,"items":[{"date":"2024-03-01","journal_id":"I","description":null,)"
       R"("expense_account_id":null,"counter_account_id":null,"amount":"12.50","vat_rate":21,"vat_account_id":null,)"
       R"("kind":null,"relation_id":null,"invoice_ref":null}]})"},
      {R"({"items":[{},{"journal_id":5}]})", outcome<BatchBody>,
       "refused: items[1].journal_id: invalid type: integer `5`, expected a string at line 1 column 28"},
      {R"({"company_id":"acme"})", outcome<BatchBody>, "refused: missing field `items` at line 1 column 21"},
      {R"({"items":[{"id":3,"sort_order":1},{"id":4,"sort_order":0}]})", outcome<ReorderBody>,
       R"({"company_id":null,"items":[{"id":3,"sort_order":1},{"id":4,"sort_order":0}]})"},
      {R"({"items":[{"id":"3"}]})", outcome<ReorderBody>,
       "refused: items[0].id: invalid type: string \"3\", expected i64 at line 1 column 19"},
      {"[]", outcome<ReorderBody>,
       "refused: invalid length 0, expected struct ReorderBody with 2 elements at line 1 column 2"},
      {"[]", outcome<BatchBody>,
       "refused: invalid length 0, expected struct BatchBody with 2 elements at line 1 column 2"},
  });
}

}  // namespace
}  // namespace brevanto::json
