// The poll body of the mailbox: a company-only body under its own name.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "mailbox/wire.h"

namespace brevanto::mailbox {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(MailboxBodies, PollNowBody) {
  run({
      {R"({"company_id":null})", outcome<PollNowBody>, R"({"company_id":null})"},
      {R"({"company_id":"a","company_id":"b"})", outcome<PollNowBody>,
       "refused: duplicate field `company_id` at line 1 column 30"},
      // One member table, three names in refusals.
      {R"("acme")", outcome<PollNowBody>,
       "refused: invalid type: string \"acme\", expected struct PollNowBody at line 1 column 6"},
  });
}

}  // namespace
}  // namespace brevanto::mailbox
