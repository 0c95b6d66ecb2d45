// The dismiss body of the bank staging and its refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "bank/wire.h"

namespace brevanto::bank {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(BankBodies, StagingDismissBody) {
  run({
      {R"({"ids":[]})", outcome<StagingDismissBody>, R"({"company_id":null,"ids":[]})"},
      {R"({"ids":["7"]})", outcome<StagingDismissBody>,
       "refused: ids[0]: invalid type: string \"7\", expected i64 at line 1 column 11"},
  });
}

}  // namespace
}  // namespace brevanto::bank
