// The dismiss body of the anomalies and its refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "anomalies/wire.h"

namespace brevanto::anomalies {
namespace {
namespace wire_test {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

// Reads the dismiss body from JSON and expects it written back or refused with exact text. A
// missing company_id becomes null, but anomaly_type is required. The refusal calls the struct
// DismissBody, while the C++ type is AnomalyDismissBody.
TEST(AnomalyBodies, DismissBody) {
  run({
      {R"({"transaction_id":3,"anomaly_type":"outlier"})", outcome<AnomalyDismissBody>,
       R"({"company_id":null,"transaction_id":3,"anomaly_type":"outlier"})"},
      {R"({"transaction_id":3})", outcome<AnomalyDismissBody>,
       "refused: missing field `anomaly_type` at line 1 column 20"},
      {"5", outcome<AnomalyDismissBody>,
       "refused: invalid type: integer `5`, expected struct DismissBody at line 1 column 1"},
  });
}

}  // namespace wire_test
}  // namespace
}  // namespace brevanto::anomalies
