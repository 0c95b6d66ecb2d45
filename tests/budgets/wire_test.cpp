// The bulk body of the budgets and its refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "budgets/wire.h"

namespace brevanto::budgets {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

// The month needs to fit an unsigned byte and no more: 13 is read and written back, 256 is
// refused. The amount has to be a string here, so 12.5 as a number is refused, while a text is
// kept as given. Paths count items from zero, so items[1] is the second one. A missing field is
// reported at the closing brace of its object: column 60 ends the item.
TEST(BudgetBodies, BulkBody) {
  const std::string item = R"({"account_id":"4000","month":1,"amount":"12.50"})";
  run({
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
  });
}

}  // namespace
}  // namespace brevanto::budgets
