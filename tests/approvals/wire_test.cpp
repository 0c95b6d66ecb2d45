// The wire forms of approvals: the rule trigger (tag in any position, the array form, and
// its refusals, read from stored text and from within a request body) and the rule bodies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "approvals/wire.h"
#include "json/body_cases.h"

namespace brevanto::json {

using approvals::RuleTrigger;

// A body that holds a trigger, as the rules API reads one.
struct RuleBody {
  std::string name;
  RuleTrigger trigger;
};
// Describes RuleBody to the JSON reader. It stands outside the unnamed namespace below because a
// specialisation has to be declared in a namespace that encloses its template.
template <>
struct JsonRecord<RuleBody> {
  using T = RuleBody;
  static constexpr std::string_view name = "RuleBody";
  static constexpr MemberDesc members[] = {field<&T::name>("name"), field<&T::trigger>("trigger")};
};

namespace {

// One shape serves both outcomes, so a text read against expectation, or refused against it, fails
// on comparing with the same string.
struct Case {
  std::string stored;
  std::string result;  // the trigger written back, or the refusal
};

// Columns show when a fault is found. A fault in the tag is placed where it stands: the unknown
// `Journal` ends at column 17, the second "type" at 24. The other members are judged once the
// whole value has been taken in, since the tag may come last, so a missing `side` or a repeated
// `operation` is placed at the closing brace, columns 59 and 82. In the array form the lengths
// leave out the tag: ["journal","V","W"] counts 2. An element of the wrong type is refused before
// the length, as the number 250 followed by "x" shows.
const std::vector<Case> kCases = {
    {R"({"amount":"250.00","side":"debit","type":"amount_over"})",
     R"({"type":"amount_over","amount":"250.00","side":"debit"})"},
    {R"({"side":"credit","amount":"7.50","type":"amount_over"})",
     R"({"type":"amount_over","amount":"7.50","side":"credit"})"},
    {R"( {"type":"amount_over","amount":"5e3","side":"debit"} )",
     R"({"type":"amount_over","amount":"5000","side":"debit"})"},
    {R"({"type":"journal","journal_id":"V","amount":"5","x":[{}]})", R"({"type":"journal","journal_id":"V"})"},
    {R"({"type":"journal_and_amount","journal_id":"V","amount":"1000.50","side":"Debit"})",
     R"({"type":"journal_and_amount","journal_id":"V","amount":"1000.50","side":"Debit"})"},
    {R"({"operation":"any","type":"entity_change","entity_type":"ledger_account"})",
     R"({"type":"entity_change","entity_type":"ledger_account","operation":"any"})"},
    {R"(["amount_over","250.00","debit"])", R"({"type":"amount_over","amount":"250.00","side":"debit"})"},
    {R"({"type":"journal_and_amount","journal_id":"V","amount":"1"})", "missing field `side` at line 1 column 59"},
    {R"({"type":"Journal","journal_id":"V"})",
     "unknown variant `Journal`, expected one of `journal`, `amount_over`, `journal_and_amount`, `entity_change` at "
     "line 1 column 17"},
    {R"({"journal_id":"V"})", "missing field `type` at line 1 column 18"},
    {"{}", "missing field `type` at line 1 column 2"},
    {"[]", "missing field `type` at line 1 column 2"},
    {R"(["amount_over","250.00"])",
     "invalid length 1, expected struct variant RuleTrigger::AmountOver with 2 elements at line 1 column 24"},
    {R"(["journal","V","W"])", "invalid length 2, expected 1 element in sequence at line 1 column 19"},
    {R"(["amount_over",250,"debit","x"])",
     "invalid type: integer `250`, expected a Decimal type representing a fixed-point number at line 1 column 31"},
    {R"(["amount_over","250","debit","x"])", "invalid length 3, expected 2 elements in sequence at line 1 column 33"},
    {R"({"type":"amount_over","amount":250,"side":"debit"})",
     "invalid type: integer `250`, expected a Decimal type representing a fixed-point number at line 1 column 50"},
    {R"({"type":"amount_over","amount":"abc","side":"debit"})",
     "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number at line 1 column 52"},
    {R"({"type":"journal","journal_id":700})",
     "invalid type: integer `700`, expected a string at line 1 column 35"},
    {R"({"type":"entity_change","entity_type":"journal","operation":"any","operation":"x"})",
     "duplicate field `operation` at line 1 column 82"},
    {R"({"type":"journal","type":"journal"})", "duplicate field `type` at line 1 column 24"},
    {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
    {R"("journal")",
     "invalid type: string \"journal\", expected internally tagged enum RuleTrigger at line 1 column 9"},
    {R"({"type":"journal","journal_id":"V"} x)", "trailing characters at line 1 column 37"},
    {R"({"type":"journal","journal_id":"V")", "EOF while parsing an object at line 1 column 34"},
    {"", "EOF while parsing a value at line 1 column 0"},
};

TEST(RuleTrigger, StoredTexts) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    try {
      // Writing back puts the tag first and the members in a fixed order, whatever order came in.
      // Members the variant does not have are dropped, the exponent of "5e3" is written out as
      // 5000, and the side keeps its spelling, "Debit" included.
      EXPECT_EQ(to_json(read_stored<RuleTrigger>(c.stored)), c.result);
    } catch (const JsonError& e) {
      EXPECT_EQ(e.message, c.result);
    }
  }
}

TEST(RuleTrigger, InsideABodyTheRefusalNamesTheMember) {
  // The message opens with the path of the member, and positions count from the start of the body:
  // {"type":"journal"} is 18 characters long and starts after 22, so its missing field is at
  // column 40. Broken JSON is refused even inside a member the trigger does not know, such as "x".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"r","trigger":{"type":"journal"}})", "trigger: missing field `journal_id` at line 1 column 40"},
      {R"({"name":"r","trigger":{"type":"jour"}})",
       "trigger.type: unknown variant `jour`, expected one of `journal`, `amount_over`, `journal_and_amount`, "
       "`entity_change` at line 1 column 36"},
      {R"({"name":"r","trigger":{"type":"journal","x":[1,]}})", "trigger.x: trailing comma at line 1 column 48"},
      {R"({"name":"r","trigger":5})",
       "trigger: invalid type: integer `5`, expected internally tagged enum RuleTrigger at line 1 column 23"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body);
    try {
      read_body<RuleBody>(body);
      // Without this a body that is read after all would pass unnoticed, since the comparison sits
      // in the catch.
      ADD_FAILURE() << "read without refusal";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.message, message);
    }
  }
  const auto rule = read_body<RuleBody>(R"({"trigger":{"journal_id":"\u0056","type":"journal"},"name":"r"})");
  EXPECT_EQ(rule.trigger, (RuleTrigger{RuleTrigger::Journal{"V"}}));
}

TEST(RuleTrigger, AmountKeepsItsScale) {
  const auto t = read_stored<RuleTrigger>(R"({"type":"amount_over","amount":"5000.00","side":"debit"})");
  const auto& amount = std::get<RuleTrigger::AmountOver>(t.kind).amount;
  // A reader that trimmed 5000.00 to 5000 would keep the value but change the text written back,
  // so both the scale and the text are checked.
  EXPECT_EQ(amount.scale(), 2);
  EXPECT_EQ(to_json(t), R"({"type":"amount_over","amount":"5000.00","side":"debit"})");
}

TEST(ApprovalWire, RuleBodies) {
  using approvals::CreateRulePayload;
  using approvals::UpdateRulePayload;
  using cases::outcome;
  using cases::run;
  // Its length counts in the expected positions: 12 characters before it, its own 45 and the 15 of
  // ,"enabled":null make column 72.
  const std::string trigger = R"("trigger":{"type":"journal","journal_id":"V"})";
  // When creating, a member left out gets its default, but an explicit null for "enabled" is
  // refused. When updating, a member left out and one given as null both come back as null, so the
  // two cannot be told apart afterwards.
  run({
      {"{\"name\":\"R\"," + trigger + "}", outcome<CreateRulePayload>,
       R"({"company_id":null,"name":"R","trigger":{"type":"journal","journal_id":"V"},"approver_group_id":"",)"
       R"("mode":"","enabled":true,"sort_order":0})"},
      {"{\"name\":\"R\"," + trigger + R"(,"mode":"hard","enabled":false,"sort_order":-3})", outcome<CreateRulePayload>,
       R"({"company_id":null,"name":"R","trigger":{"type":"journal","journal_id":"V"},"approver_group_id":"",)"
       R"("mode":"hard","enabled":false,"sort_order":-3})"},
      {R"({"name":"R"})", outcome<CreateRulePayload>, "refused: missing field `trigger` at line 1 column 12"},
      {"{\"name\":\"R\"," + trigger + R"(,"enabled":null})", outcome<CreateRulePayload>,
       "refused: enabled: invalid type: null, expected a boolean at line 1 column 72"},
      {R"({"name":"R","trigger":{"type":"journal"}})", outcome<CreateRulePayload>,
       "refused: trigger: missing field `journal_id` at line 1 column 40"},
      {R"({"id":"r1"})", outcome<UpdateRulePayload>,
       R"({"id":"r1","company_id":null,"name":null,"trigger":null,"approver_group_id":null,"mode":null,)"
       R"("enabled":null,"sort_order":null})"},
      {R"({"id":"r1","trigger":null,"sort_order":2})", outcome<UpdateRulePayload>,
       R"({"id":"r1","company_id":null,"name":null,"trigger":null,"approver_group_id":null,"mode":null,)"
       R"("enabled":null,"sort_order":2})"},
  });
}

}  // namespace
}  // namespace brevanto::json
