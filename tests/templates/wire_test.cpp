// The run body of the booking templates: a company-only body under its own name.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "templates/wire.h"

namespace brevanto::templates {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(TemplateBodies, RunBody) {
  run({
      {"{}", outcome<RunBody>, R"({"company_id":null})"},
      {R"(["acme"])", outcome<RunBody>, R"({"company_id":"acme"})"},
      {R"({"company_id":5})", outcome<RunBody>,
       "refused: company_id: invalid type: integer `5`, expected a string at line 1 column 15"},
      {"[]", outcome<RunBody>, "refused: invalid length 0, expected struct RunBody with 1 element at line 1 column 2"},
  });
}

}  // namespace
}  // namespace brevanto::templates
