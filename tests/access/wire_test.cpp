// The bodies of the user-group routes and of the two-factor setup, with their refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "access/wire.h"

namespace brevanto::access {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

// Each row holds a body, the type it is read as and the expected outcome: the payload written back
// as JSON, or "refused:" with reason and position. Missing permissions become an empty list, but
// an explicit null is refused.
TEST(AccessBodies, GroupBodies) {
  // An array is read by position, and only the trailing permissions may be left out: three
  // elements pass, two do not. Columns count from 1, so the missing name in {"permissions":[]} is
  // reported at its closing brace, column 18.
  run({
      {R"({"name":"Kas"})", outcome<GroupCreatePayload>,
       R"({"company_id":null,"name":"Kas","description":null,"permissions":[]})"},
      {R"({"name":"Kas","permissions":["booking.create"],"description":"d"})", outcome<GroupCreatePayload>,
       R"({"company_id":null,"name":"Kas","description":"d","permissions":["booking.create"]})"},
      {R"({"name":"Kas","permissions":null})", outcome<GroupCreatePayload>,
       "refused: permissions: invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"permissions":[]})", outcome<GroupCreatePayload>, "refused: missing field `name` at line 1 column 18"},
      {R"(["c","Kas",null])", outcome<GroupCreatePayload>,
       R"({"company_id":"c","name":"Kas","description":null,"permissions":[]})"},
      {R"(["c","Kas"])", outcome<GroupCreatePayload>,
       "refused: invalid length 2, expected struct CreatePayload with 4 elements at line 1 column 11"},
      {R"({"id":"g1"})", outcome<GroupUpdatePayload>,
       R"({"id":"g1","company_id":null,"name":null,"description":null})"},
      {R"({"name":"x"})", outcome<GroupUpdatePayload>, "refused: missing field `id` at line 1 column 12"},
  });
}

// Fields are read past whatever they hold, so the result is an empty object each time. An empty
// array passes too, but one with elements is refused at its first element.
TEST(AccessBodies, TotpSetupAcceptsAnyObject) {
  // In "not json" the n can only begin null, so reading stops at the o, column 2.
  run({
      {"{}", outcome<TotpSetupBody>, "{}"},
      {R"({"secret":"x","n":[1,{"a":null}]})", outcome<TotpSetupBody>, "{}"},
      {"[]", outcome<TotpSetupBody>, "{}"},
      // The route treats these like {}: the body is optional there.
      {"[1,2]", outcome<TotpSetupBody>, "refused: trailing characters at line 1 column 2"},
      {"not json", outcome<TotpSetupBody>, "refused: expected ident at line 1 column 2"},
  });
}

}  // namespace
}  // namespace brevanto::access
