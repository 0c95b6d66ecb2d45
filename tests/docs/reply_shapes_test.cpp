// What the reference says of the shapes and ranges a client meets: a reply of several shapes is
// a component of its own, told apart by the member its shapes hold a constant of; every number
// says its format; every route lists the refusal of a body too large; the parameters and the
// request members that a use case holds to a range say that range.

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/decimal.h"
#include "docs/reference_document.h"
#include "json/ranges.h"
#include "support/process.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::ordered_json;

class ReplyShapes : public ::testing::Test {
 protected:
  const Json document = Json::parse(read_file(kCheckedInReference));
  const Json& schemas = document["components"]["schemas"];

  const Json& resolved(const Json& schema) const {
    if (!schema.contains("$ref")) return schema;
    const std::string ref = schema["$ref"];
    return schemas[ref.substr(ref.rfind('/') + 1)];
  }
  const Json& operation(const std::string& method, const std::string& path) const {
    return document["paths"]["/api/v1" + path][method];
  }
  // Calls `visit` with each operation, as "GET /api/v1/x".
  void each_operation(const std::function<void(const std::string&, const Json&)>& visit) const {
    for (const auto& [path, operations] : document["paths"].items()) {
      for (const auto& [method, op] : operations.items()) {
        std::string name = method;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        visit(name + " " + path, op);
      }
    }
  }
  // The member of a request body's record.
  const Json& body_member(const std::string& method, const std::string& path, const std::string& name) const {
    return resolved(operation(method, path)["requestBody"]["content"]["application/json"]["schema"])["properties"]
                   [name];
  }
};

// The constant the shape holds in `member`, as a discriminator's mapping writes it ("true" for
// a flag); empty where the shape does not require the member with a constant.
std::string constant_of(const Json& shape, const std::string& member) {
  const Json needed = shape.value("required", Json::array());
  if (std::find(needed.begin(), needed.end(), member) == needed.end()) return {};
  const Json property = shape["properties"].value(member, Json::object());
  if (!property.contains("const")) return {};
  return property["const"].is_string() ? property["const"].get<std::string>() : property["const"].dump();
}

TEST_F(ReplyShapes, EveryReplyOfSeveralShapesIsANamedComponentToldApartWhereItsShapesCarryAConstant) {
  std::vector<std::string> faults;
  std::set<std::string> unions;
  std::map<std::string, std::string> discriminators;  // component: its member
  each_operation([&](const std::string& where, const Json& op) {
    for (const auto& [status, response] : op["responses"].items()) {
      if (!status.starts_with("2") || !response.contains("content")) continue;
      const Json& schema = response["content"].value("application/json", Json::object()).value("schema", Json());
      if (schema.is_null()) continue;
      if (schema.contains("oneOf")) faults.push_back(where + " answers an inline union");
      if (!schema.contains("$ref") || !resolved(schema).contains("oneOf")) continue;
      const std::string ref = schema["$ref"];
      const std::string name = ref.substr(ref.rfind('/') + 1);
      if (!unions.insert(name).second) faults.push_back(name + " is the reply of two operations");
      const Json& component = resolved(schema);
      // The members that tell the shapes apart: each shape requires it with a constant of its own.
      std::vector<std::string> telling;
      const Json properties = resolved(component["oneOf"][0]).value("properties", Json::object());
      for (const auto& [member, unused] : properties.items()) {
        std::set<std::string> constants;
        for (const Json& shape : component["oneOf"]) {
          const std::string constant = constant_of(resolved(shape), member);
          if (!constant.empty()) constants.insert(constant);
        }
        if (constants.size() == component["oneOf"].size()) telling.push_back(member);
      }
      if (!component.contains("discriminator")) {
        if (!telling.empty()) faults.push_back(name + " has no discriminator, though " + telling[0] + " tells");
        continue;
      }
      const std::string member = component["discriminator"]["propertyName"];
      discriminators[name] = member;
      const Json& mapping = component["discriminator"]["mapping"];
      EXPECT_EQ(mapping.size(), component["oneOf"].size()) << name;
      for (const Json& shape : component["oneOf"]) {
        const std::string constant = constant_of(resolved(shape), member);
        if (constant.empty() || !mapping.contains(constant) || mapping[constant] != shape["$ref"]) {
          faults.push_back(name + " maps " + member + " to a shape that does not hold it: " + shape.dump());
        }
      }
    }
  });
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_EQ(unions.size(), 27u);
  EXPECT_EQ(discriminators.size(), 22u) << ::testing::PrintToString(discriminators);
  // A second factor pending is no login, nor a return visit a first one.
  EXPECT_EQ(discriminators["LoginReply"], "status");
  EXPECT_EQ(resolved(operation("post", "/auth/login")["responses"]["200"]["content"]["application/json"]["schema"])
                ["discriminator"]["mapping"],
            Json::parse(R"({"ok":"#/components/schemas/LoggedIn",
                            "requires_2fa":"#/components/schemas/SecondFactorPending"})"));
  EXPECT_EQ(discriminators["GetRecapReply"], "first_visit");
  EXPECT_EQ(discriminators["ImportJournalEntriesReply"], "status");
  EXPECT_EQ(discriminators["CreateRelationReply"], "status");
}

TEST_F(ReplyShapes, EveryNumberSaysItsFormat) {
  std::vector<std::string> unformatted;
  std::size_t numbers = 0;
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& value, const std::string& at) {
    if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], at + "/" + std::to_string(i));
      return;
    }
    if (!value.is_object()) return;
    if (value.contains("type")) {
      const Json& type = value["type"];
      const bool number =
          type == "number" || (type.is_array() && std::find(type.begin(), type.end(), "number") != type.end());
      if (number) ++numbers;
      if (number && !value.contains("format")) unformatted.push_back(at);
    }
    for (const auto& [key, member] : value.items()) walk(member, at + "/" + key);
  };
  walk(document, "");
  EXPECT_TRUE(unformatted.empty()) << ::testing::PrintToString(unformatted);
  EXPECT_GT(numbers, 9u);
  // A double as the server writes it.
  EXPECT_EQ(schemas["InsightConfig"]["properties"]["percent_threshold"]["format"], "double");
}

// A caller without credentials has its body held to 64 KiB on every route.
TEST_F(ReplyShapes, EveryRouteListsTheRefusalOfABodyTooLarge) {
  std::vector<std::string> unlisted;
  each_operation([&](const std::string& where, const Json& op) {
    if (!op["responses"].contains("413")) unlisted.push_back(where);
  });
  EXPECT_TRUE(unlisted.empty()) << ::testing::PrintToString(unlisted);
  EXPECT_TRUE(operation("get", "/auth/needs-setup")["responses"]["413"]["content"].contains("application/json"));
}

TEST_F(ReplyShapes, TheParametersSayWhatTheyTake) {
  const auto parameter = [&](const std::string& method, const std::string& path, const std::string& name) {
    for (const Json& p : operation(method, path)["parameters"]) {
      if (p["name"] == name) return p;
    }
    return Json();
  };
  const Json day = parameter("post", "/currency/fetch", "date");
  EXPECT_EQ(day["schema"], Json::parse(R"({"oneOf":[{"type":"string","const":"latest"},
                                                    {"type":"string","format":"date"}]})"));
  EXPECT_FALSE(day.value("description", "").empty());
  for (const auto& [method, path] : {std::pair<std::string, std::string>{"get", "/currency/revalue/preview"},
                                     {"post", "/currency/revalue/apply"}}) {
    EXPECT_EQ(parameter(method, path, "year")["schema"],
              Json::parse(R"({"type":"integer","minimum":1900,"maximum":2199})"))
        << path;
  }
  EXPECT_EQ(parameter("get", "/currency/revalue/preview", "period")["schema"],
            Json::parse(R"({"type":"integer","minimum":1,"maximum":12})"));
  std::vector<std::string> undescribed;
  each_operation([&](const std::string& where, const Json& op) {
    for (const Json& p : op.value("parameters", Json::array())) {
      if (p["name"] == "company_id" && !p.contains("description")) undescribed.push_back(where);
    }
  });
  EXPECT_TRUE(undescribed.empty()) << ::testing::PrintToString(undescribed);
}

// Each range a use case holds a request member to stands in the member's schema.
TEST_F(ReplyShapes, TheRangesOfRequestMembersAreStated) {
  struct Case {
    std::string method, path, member;
    Json expected;  // the schema's members that state the range
  };
  const Json not_negative = {{"pattern", BREVANTO_NOT_NEGATIVE_DECIMAL_PATTERN}};
  const Json positive = {{"pattern", BREVANTO_POSITIVE_DECIMAL_PATTERN}};
  const std::vector<Case> cases = {
      {"post", "/annual-report/fixed-assets", "purchase_price", not_negative},
      {"put", "/annual-report/fixed-assets/update", "purchase_price", not_negative},
      {"post", "/annual-report/fixed-assets", "depreciation_years", {{"minimum", 1}}},
      {"post", "/currency/rates", "rate", {{"pattern", BREVANTO_POSITIVE_PLAIN_DECIMAL_PATTERN}}},
      {"post", "/transactions/quick-book", "amount_inc_vat", positive},
      {"post", "/transactions/quick-book", "vat_rate", {{"minimum", 0}, {"maximum", 30}}},
      {"post", "/time-entries", "minutes", {{"minimum", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.member);
    const Json& paths = document["paths"];
    ASSERT_TRUE(paths.contains("/api/v1" + c.path) && paths["/api/v1" + c.path].contains(c.method));
    const Json& member = body_member(c.method, c.path, c.member);
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(member.value(key, Json()), value) << member.dump();
  }
  // Records of bodies, by their components.
  const std::vector<std::tuple<std::string, std::string, Json>> members = {
      {"InsightConfig", "percent_threshold", {{"minimum", 0}}},
      {"InsightConfig", "amount_threshold", {{"minimum", 0}}},
      {"InsightConfig", "top_n", {{"minimum", 1}}},
      {"BatchRow", "amount", positive},
      {"ImportLine", "debit", {{"description", "Of a line's debit and credit, exactly one is above zero."}}},
  };
  for (const auto& [record, name, expected] : members) {
    SCOPED_TRACE(record + "." + name);
    const Json& member = schemas[record]["properties"][name];
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(member.value(key, Json()), value) << member.dump();
  }
  // An approval rule's amount, in the triggers that hold one.
  std::size_t amounts = 0;
  for (const Json& trigger : schemas["CreateRulePayload"]["properties"]["trigger"]["oneOf"]) {
    if (!trigger["properties"].contains("amount")) continue;
    EXPECT_EQ(trigger["properties"]["amount"]["pattern"], positive["pattern"]);
    ++amounts;
  }
  EXPECT_EQ(amounts, 2u);
}

// The patterns take exactly the texts the readers take in the range: the amount reader's but for
// its digit separators, and the plain reader's of a rate.
TEST(DecimalPatterns, TakeWhatTheReaderTakesInTheRange) {
  const std::regex not_negative(BREVANTO_NOT_NEGATIVE_DECIMAL_PATTERN);
  const std::regex positive(BREVANTO_POSITIVE_DECIMAL_PATTERN);
  const std::regex positive_plain(BREVANTO_POSITIVE_PLAIN_DECIMAL_PATTERN);
  for (const char* text : {"0", "0.00", "-0", "1", "12.50", "+3", ".5", "5.", "0.01", "1e3", "2.5E-1", "0e7", "-1",
                           "-0.01", "1.2.3", "", ".", "e5", "1e", "abc", "007.10", "+.0", "00.0001", "1 "}) {
    SCOPED_TRACE(text);
    const std::optional<core::Decimal> read = core::Decimal::parse_wire(text);
    const bool signed_text = std::string_view(text).starts_with('-');
    EXPECT_EQ(std::regex_match(text, not_negative), read && !read->is_negative() && !signed_text);
    EXPECT_EQ(std::regex_match(text, positive), read && read->is_positive());
    const std::optional<core::Decimal> plain = core::Decimal::try_parse(text);
    EXPECT_EQ(std::regex_match(text, positive_plain), plain && plain->is_positive());
  }
}

}  // namespace
}  // namespace brevanto::testing
