// The bodies of the booking-template routes and the stored text of a template's lines.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "templates/wire.h"

namespace brevanto::templates {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

// Each row gives run a body, the outcome function of the type it is read as, and the text expected
// back: the value printed as JSON, or "refused: " and the reason with its position. An array may
// stand for the object, its elements taken in member order, so ["acme"] fills company_id while []
// is refused for having no element.
TEST(TemplateBodies, RunBody) {
  run({
      {"{}", outcome<RunBody>, R"({"company_id":null})"},
      {R"(["acme"])", outcome<RunBody>, R"({"company_id":"acme"})"},
      {R"({"company_id":5})", outcome<RunBody>,
       "refused: company_id: invalid type: integer `5`, expected a string at line 1 column 15"},
      {"[]", outcome<RunBody>, "refused: invalid length 0, expected struct RunBody with 1 element at line 1 column 2"},
  });
}

// Optional members that are absent come back as null, but a missing "lines" is refused. Unknown
// members such as last_used are dropped. A recurring_day of 45 passes unchanged, since only the
// i32 range is checked here; 3000000000 exceeds it.
TEST(TemplateBodies, BookingTemplate) {
  // Ends right after the "lines" key, so a case that uses it must add the array and the closing
  // brace. These are 63 characters, which the expected columns include: the ten digits of
  // 3000000000 end at column 92.
  const std::string head = R"({"company_id":"acme","name":"Huur","journal_id":"MEMO","lines":)";
  const std::string line = R"({"account_id":"4000","description":"huur","debit_credit":"Debit")";
  run({
      {head + "[]}", outcome<BookingTemplate>,
       R"({"id":null,"company_id":"acme","name":"Huur","description":null,"journal_id":"MEMO","lines":[],)"
       R"("relation_id":null,"match_iban":null,"match_name_contains":null,"is_recurring":null,)"
       R"("recurrence_interval":null,"recurring_day":null,"next_run_date":null,"last_run_date":null})"},
      {head + "[" + line + R"(,"amount":"125.5","last_used":"x"}],"id":null,"recurring_day":45,"is_recurring":true})",
       outcome<BookingTemplate>,
       R"({"id":null,"company_id":"acme","name":"Huur","description":null,"journal_id":"MEMO","lines":)"
       R"([{"account_id":"4000","description":"huur","amount":"125.5","debit_credit":"Debit","relation_id":null}],)"
       R"("relation_id":null,"match_iban":null,"match_name_contains":null,"is_recurring":true,)"
       R"("recurrence_interval":null,"recurring_day":45,"next_run_date":null,"last_run_date":null})"},
      {head + "[" + line + R"(,"amount":125.5}]})", outcome<BookingTemplate>,
       "refused: lines[0].amount: invalid type: floating point `125.5`, expected a string at line 1 column 143"},
      {head + R"([],"recurring_day":3000000000})", outcome<BookingTemplate>,
       "refused: recurring_day: invalid value: integer `3000000000`, expected i32 at line 1 column 92"},
      {head + R"([],"is_recurring":1})", outcome<BookingTemplate>,
       "refused: is_recurring: invalid type: integer `1`, expected a boolean at line 1 column 82"},
      {R"({"company_id":"acme","name":"Huur","journal_id":"MEMO"})", outcome<BookingTemplate>,
       "refused: missing field `lines` at line 1 column 55"},
      {R"({"id":"x"})", outcome<RunOneBody>, R"({"company_id":null,"id":"x"})"},
      {"{}", outcome<RunOneBody>, "refused: missing field `id` at line 1 column 2"},
  });
}

// An absent amount is written as null instead of being left out, and only the quotes in the
// description are escaped.
TEST(TemplateLines, StoredTextHasEveryMemberAndKeepsUtf8) {
  const std::vector<TemplateLine> lines = {{"4000", "caf\u00e9 \"x\"", std::nullopt, "Debit", "R1"}};
  EXPECT_EQ(lines_text(lines),
            R"([{"account_id":"4000","description":"caf)" "\u00e9" R"( \"x\"","amount":null,"debit_credit":"Debit",)"
            R"("relation_id":"R1"}])");
  // A template without lines is stored as an empty array, not as empty text.
  EXPECT_EQ(lines_text({}), "[]");
}

}  // namespace
}  // namespace brevanto::templates
