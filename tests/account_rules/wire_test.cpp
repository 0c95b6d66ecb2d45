// The import body of the account rules and its refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "account_rules/wire.h"

namespace brevanto::account_rules {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(AccountRuleBodies, ImportBody) {
  run({
      {R"({"data":{}})", outcome<ImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"suggestions":[],"exclusions":[]}})"},
      {R"({"data":{"exclusions":[{"pattern":"x"}]},"mode":null})", outcome<ImportBody>,
       "refused: mode: invalid type: null, expected a string at line 1 column 52"},
      {R"({"data":{"suggestions":{}}})", outcome<ImportBody>,
       "refused: data.suggestions: invalid type: map, expected a sequence at line 1 column 23"},
      {R"({"data":[]})", outcome<ImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"suggestions":[],"exclusions":[]}})"},
      {R"("x")", outcome<ImportBody>, "refused: invalid type: string \"x\", expected struct ImportBody at line 1 column 3"},
  });
}

}  // namespace
}  // namespace brevanto::account_rules
