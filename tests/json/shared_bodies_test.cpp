// The shared request bodies: what each reads to (written back, so defaults and absent
// members show), how null is taken, and every refusal with its exact text.

#include <gtest/gtest.h>

#include <string>

#include "body_cases.h"
#include "json/shared_bodies.h"

namespace brevanto::json {
namespace {
namespace shared_bodies_test {

using cases::Case;
using cases::outcome;
using cases::run;

TEST(SharedBodies, IdPayload) {
  run({
      {R"({"id":"d1"})", outcome<IdPayload>, R"({"id":"d1","company_id":null})"},
      {R"({"id":5})", outcome<IdPayload>, "refused: id: invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"company_id":"acme"})", outcome<IdPayload>, "refused: missing field `id` at line 1 column 21"},
      {"null", outcome<IdPayload>, "refused: invalid type: null, expected struct IdPayload at line 1 column 4"},
  });
}

}  // namespace shared_bodies_test
}  // namespace
}  // namespace brevanto::json
