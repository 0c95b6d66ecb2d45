// The bulk-edit request as the routes read it: the action's tag anywhere in its object, the
// members of other variants ignored, and the refusals of what does not fit.

#include <gtest/gtest.h>

#include <string>

#include "bulk_edit/wire.h"

namespace brevanto::bulk_edit {
namespace {

// The request written back compactly, or "refused: " and the reader's message.
std::string read(const std::string& body) {
  try {
    const auto request = json::read_body<BulkRequest>(body);
    // Writing the parsed request back shows which members survived reading and puts them in a
    // fixed order, whatever order the body had.
    return json::to_json(request);
  } catch (const json::JsonError& e) {
    // Exceptions of another type are not caught here and fail the test, so a refusal has to be a
    // JsonError.
    return "refused: " + e.message;
  }
}

// In the first case filename stands in the action with a number, but move_account has no such
// member, so it is dropped without a complaint about its type. In the second, period_number is
// dropped from the filter in the same way.
TEST(BulkRequestWire, ActionsReadWhereverTheirTagStands) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"action":{"new_account_id":"1310","type":"move_account","filename":5}})",
       R"({"company_id":null,"filter":null,"action":{"type":"move_account","new_account_id":"1310"}})"},
      {R"({"company_id":"acme","filter":{"fiscal_year":2024,"period_number":3},)"
       R"("action":{"type":"change_vat_code","to_vat_code_id":"L","from_vat_code_id":"H"}})",
       R"({"company_id":"acme","filter":{"account_id":null,"journal_id":null,"date_from":null,"date_to":null,)"
       R"("fiscal_year":2024,"relation_id":null},"action":{"type":"change_vat_code","from_vat_code_id":"H",)"
       R"("to_vat_code_id":"L"}})"},
      {R"({"filter":null,"action":{"data_base64":"QQ==","mime_type":"a/b","filename":"x","type":"add_attachment"}})",
       R"({"company_id":null,"filter":null,"action":{"type":"add_attachment","filename":"x","mime_type":"a/b",)"
       R"("data_base64":"QQ=="}})"},
      {R"({"action":{"type":"recompute_margin","new_account_id":"1"}})",
       R"({"company_id":null,"filter":null,"action":{"type":"recompute_margin"}})"},
  };
  for (const auto& [body, written] : cases) EXPECT_EQ(read(body), written) << body;
}

// The columns show when a member is judged. The tag is checked as it is met: a second type is
// refused at the end of its key, column 39, and an unknown variant at the end of its value. The
// other members of the action have to wait for the tag, so a duplicate or wrongly typed
// new_account_id is reported at the closing brace of the action: column 55 for the number 1310,
// which itself ends at 54. The filter has no tag, and its wrong fiscal_year is reported at the
// value.
TEST(BulkRequestWire, RefusesWhatDoesNotFit) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"filter":{}})", "refused: missing field `action` at line 1 column 13"},
      {R"({"action":{"new_account_id":"1"}})", "refused: action: missing field `type` at line 1 column 32"},
      {R"({"action":{"type":"MoveAccount"}})",
       "refused: action.type: unknown variant `MoveAccount`, expected one of `move_account`, `change_vat_code`, "
       "`add_attachment`, `recompute_margin` at line 1 column 31"},
      {R"({"action":{"type":"move_account"}})",
       "refused: action: missing field `new_account_id` at line 1 column 33"},
      {R"({"action":{"type":"move_account","new_account_id":1310}})",
       "refused: action.new_account_id: invalid type: integer `1310`, expected a string at line 1 column 55"},
      {R"({"action":{"type":"move_account","new_account_id":"a","new_account_id":"b"}})",
       "refused: action: duplicate field `new_account_id` at line 1 column 75"},
      {R"({"action":{"type":"move_account","type":"move_account"}})",
       "refused: action: duplicate field `type` at line 1 column 39"},
      {R"({"action":["move_account","1310"]})",
       "refused: action: invalid type: sequence, expected internally tagged enum BulkAction at line 1 column 11"},
      {R"({"filter":{"fiscal_year":"2024"},"action":{"type":"recompute_margin"}})",
       "refused: filter.fiscal_year: invalid type: string \"2024\", expected i32 at line 1 column 31"},
  };
  for (const auto& [body, refusal] : cases) EXPECT_EQ(read(body), refusal) << body;
}

}  // namespace
}  // namespace brevanto::bulk_edit
