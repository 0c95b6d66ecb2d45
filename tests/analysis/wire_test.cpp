// The dimension-value body of the analysis routes and its refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "analysis/wire.h"

namespace brevanto::analysis {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(AnalysisBodies, ValuePayload) {
  run({
      {R"({"dimension_id":"d","code":"P1","name":"Project 1","budget_amount":"1000.00"})", outcome<ValuePayload>,
       R"({"company_id":null,"dimension_id":"d","code":"P1","name":"Project 1","description":null,)"
       R"("parent_id":null,"start_date":null,"end_date":null,"lead_user_id":null,"budget_amount":"1000.00"})"},
      {R"({"dimension_id":"d","name":"Project 1"})", outcome<ValuePayload>,
       "refused: missing field `code` at line 1 column 39"},
  });
}

}  // namespace
}  // namespace brevanto::analysis
