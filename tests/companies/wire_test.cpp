// Pending company creations and changes: the two written forms, reading them back, and
// the reader's refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companies/wire.h"

namespace brevanto::companies {
namespace {

using json::read_stored;
using json::JsonError;
using json::to_json;
using json::read_body;

// Leaves the other members at their defaults, which is also what reading a text without those keys
// must give.
CompanyPayload named(std::string id, std::string name) {
  CompanyPayload p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

// A creation writes id and name only, while a change writes all nine keys with null for what the
// body left out. Both forms must read back through the same CompanyPayload.
TEST(CompanyPayload, WrittenFormsReadBack) {
  const std::string created = company_creation_payload("acme", "Acme \"BV\"");
  EXPECT_EQ(created, R"({"id":"acme","name":"Acme \"BV\""})");
  EXPECT_EQ(read_stored<CompanyPayload>(created), named("acme", "Acme \"BV\""));

  UpdateCompanyBody only_city;
  only_city.city = "Ede";
  // The body has no name, yet the payload's name is a plain string, so it is written as "" and not
  // as null.
  const std::string changed = to_json(company_change_payload("acme", only_city));
  EXPECT_EQ(changed,
            R"({"id":"acme","name":"","tax_ident":null,"tax_registration_country":null,"street":null,"city":"Ede",)"
            R"("postal_code":null,"country":null,"kvk_number":null})");
  CompanyPayload expected = named("acme", "");
  expected.city = "Ede";
  EXPECT_EQ(read_stored<CompanyPayload>(changed), expected);

  // The unknown key "extra" is skipped, whatever its value, and does not reach the payload.
  const auto body = read_body<UpdateCompanyBody>(
      R"({"name":"Acme","tax_ident":"NL001","tax_registration_country":"NL","street":"Markt 1","city":"Ede",)"
      R"("postal_code":"6711 AA","country":"NL","kvk_number":"12345678","extra":{}})");
  const std::string full = to_json(company_change_payload("acme", body));
  EXPECT_EQ(full,
            R"({"id":"acme","name":"Acme","tax_ident":"NL001","tax_registration_country":"NL","street":"Markt 1",)"
            R"("city":"Ede","postal_code":"6711 AA","country":"NL","kvk_number":"12345678"})");
  EXPECT_EQ(to_json(read_stored<CompanyPayload>(full)), full);
}

TEST(CompanyPayload, Reading) {
  struct Case {
    std::string text;
    std::string result;  // written back, or the refusal
  };
  // Columns count from 1 and mark where the reader stopped. {"name":"Acme"} has 15 characters, so
  // the missing id is noticed at the closing brace, column 15. A duplicate key is refused at the
  // end of the second key, column 28, before its value is read. In the first case postalCode is an
  // unknown key, so postal_code stays null.
  const std::vector<Case> cases = {
      {R"({"postalCode":"6711 AA","name":"Acme","id":"acme","city":null})",
       R"({"id":"acme","name":"Acme","tax_ident":null,"tax_registration_country":null,"street":null,"city":null,)"
       R"("postal_code":null,"country":null,"kvk_number":null})"},
      {R"({"id":"acme","name":"Acme","kvk_number":12345678})",
       "invalid type: integer `12345678`, expected a string at line 1 column 48"},
      {R"({"name":"Acme"})", "missing field `id` at line 1 column 15"},
      {R"({"id":"acme"})", "missing field `name` at line 1 column 13"},
      {R"({"id":"acme","name":null})", "invalid type: null, expected a string at line 1 column 24"},
      {R"({"id":"acme","name":"A","id":"b"})", "duplicate field `id` at line 1 column 28"},
      {R"({"id":"acme","name":"A"} {})", "trailing characters at line 1 column 26"},
      {R"(["acme"])", "invalid length 1, expected struct CompanyPayload with 9 elements at line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // One expected text serves both outcomes: a payload that reads is compared here in its
      // written form, a refusal by its message below.
      EXPECT_EQ(to_json(read_stored<CompanyPayload>(c.text)), c.result);
    } catch (const JsonError& e) {
      EXPECT_EQ(e.message, c.result);
    }
  }
}

TEST(CompanyPayload, ChangeRequestBodyRefusals) {
  // Gives the error message, or "read" when the body is accepted.
  auto refusal = [](std::string_view body) {
    try {
      read_body<UpdateCompanyBody>(body);
      return std::string("read");
    } catch (const JsonError& e) {
      return e.message;
    }
  };
  // An array is read by position, so an empty one is refused for its length and not for its type.
  // The body has 8 elements, one fewer than the payload, which also has the id.
  EXPECT_EQ(refusal("[]"), "invalid length 0, expected struct UpdateCompanyBody with 8 elements at line 1 column 2");
  EXPECT_EQ(refusal("7"), "invalid type: integer `7`, expected struct UpdateCompanyBody at line 1 column 1");
  // read_body puts the field's path before the message; the read_stored refusals above have no
  // such prefix.
  EXPECT_EQ(refusal(R"({"city":1})"), "city: invalid type: integer `1`, expected a string at line 1 column 9");
  // Keys are case-sensitive: "Name" is unknown here, so its number is never checked against the
  // string type.
  EXPECT_EQ(refusal(R"({"Name":1})"), "read");
}

}  // namespace
}  // namespace brevanto::companies
