// The bodies of the report layout routes as the server reads them: a body the reader refuses
// gets its exact plain-text reply and writes nothing; the array form, null for an optional
// member and unknown members are read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report_layout_stack.h"

namespace brevanto::testing {
namespace {

class AnnualReportBodiesTest : public AnnualReportLayoutStack {
 protected:
  HttpResponse raw(const std::string& method, const std::string& route, const std::string& body) const {
    // No company in the query: these bodies name none, and so write into "default".
    return client().send(method, "/api/v1/annual-report/" + route,
                         {{"X-Session-Id", "s-boss"}, {"Content-Type", "application/json"}}, body);
  }
};

TEST_F(AnnualReportBodiesTest, EachBodyIsReadByItsMembersOrRefusedWithItsPath) {
  // A body without company_id works on "default".
  const std::string s = std::to_string(section("balance_assets", "Kas", "default"));
  const std::string refused = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string method;
    std::string route;
    std::string body;
    int status;
    std::string reply;  // the whole plain-text refusal, or the JSON reply
  };
  // Positions after the section id in a body shift with the length of the id.
  const std::vector<Case> cases = {
      // Missing, duplicate and wrong-type members.
      {"POST", "sections", R"({"label":"Bank"})", 422, refused + "missing field `parent` at line 1 column 16"},
      {"POST", "sections", R"({"parent":"pl_tax","label":"A","label":"B"})", 422,
       refused + "duplicate field `label` at line 1 column 38"},
      {"POST", "sections", R"({"parent":null,"label":"A"})", 422,
       refused + "parent: invalid type: null, expected a string at line 1 column 14"},
      {"PUT", "sections/update", R"({"id":)" + s + R"(,"sort_order":"3"})", 422,
       refused + "sort_order: invalid type: string \"3\", expected i64 at line 1 column " +
           std::to_string(23 + s.size())},
      {"PUT", "sections/update", R"({"id":)" + s + R"(,"sort_order":1.5})", 422,
       refused + "sort_order: invalid type: floating point `1.5`, expected i64 at line 1 column " +
           std::to_string(23 + s.size())},
      {"POST", "sections/reorder", R"({"items":[{"id":)" + s + "}]}", 422,
       refused + "items[0]: missing field `sort_order` at line 1 column " + std::to_string(17 + s.size())},
      {"POST", "sections/accounts", R"({"section_id":)" + s + "}", 422,
       refused + "missing field `account_id` at line 1 column " + std::to_string(15 + s.size())},
      {"POST", "sections/accounts/bulk", R"({"mappings":[{"account_id":"8000"}]})", 422,
       refused + "mappings[0]: missing field `section_id` at line 1 column 34"},
      {"POST", "sections/accounts/bulk", R"({"mappings":[{"section_id":"1","account_id":"8000"}]})", 422,
       refused + "mappings[0].section_id: invalid type: string \"1\", expected i64 at line 1 column 30"},
      {"POST", "sections/accounts/bulk", R"({"mappings":[{"section_id":1,"account_id":"8000","account_id":"8100"}]})",
       422, refused + "mappings[0]: duplicate field `account_id` at line 1 column 61"},
      {"POST", "texts", R"({"key":"legal_form"})", 422, refused + "missing field `value` at line 1 column 20"},
      {"POST", "texts", R"({"key":"legal_form","value":7})", 422,
       refused + "value: invalid type: integer `7`, expected a string at line 1 column 29"},
      // The array form: members by position, and a refusal names positions.
      {"POST", "sections/accounts", "[null," + s + R"(,"8000",null,null])", 200,
       R"({"status":"added","section_id":)" + s + R"(,"account_id":"8000"})"},
      {"POST", "sections/accounts", "[null," + s + "]", 422,
       refused + "invalid length 2, expected struct AddSectionAccountBody with 5 elements at line 1 column " +
           std::to_string(7 + s.size())},
      {"POST", "sections/accounts/bulk", "[null,[[" + s + R"(,null,"8100","x",2]]])", 200,
       R"({"status":"applied","count":1})"},
      {"POST", "sections/accounts/bulk", "[null,[[" + s + "]]]", 422,
       refused + "[1][0]: invalid length 1, expected struct BulkMappingItem with 5 elements at line 1 column " +
           std::to_string(9 + s.size())},
      {"POST", "sections/accounts/bulk", "[null]", 422,
       refused + "invalid length 1, expected struct BulkMappingBody with 2 elements at line 1 column 6"},
      {"POST", "sections/accounts/bulk", R"("mappings")", 422,
       refused + "invalid type: string \"mappings\", expected struct BulkMappingBody at line 1 column 10"},
      // null reads as absent for an optional member; unknown members are passed over.
      {"PUT", "sections/update", R"({"id":)" + s + R"(,"sort_order":null,"label":null,"extra":[1]})", 200,
       R"({"status":"updated","id":)" + s + "}"},
      {"POST", "sections/accounts",
       R"({"company_id":null,"section_id":)" + s + R"(,"account_id":"8200","sub_label":null,"sort_order":null})", 200,
       R"({"status":"added","section_id":)" + s + R"(,"account_id":"8200"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = raw(c.method, c.route, c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections"), 1);
  EXPECT_EQ(text("SELECT label || '/' || sort_order FROM annual_report_sections"), "Kas/0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_section_accounts"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts"), 0);
}

}  // namespace
}  // namespace brevanto::testing
