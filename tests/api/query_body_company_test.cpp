// A write acts on one company. Where its query names a company and its body names another (or
// falls back to "default" while the query names another), it is refused 422 naming company_id
// and nothing is stored anywhere; a query and body that agree, or a body without a query
// company, write as before. Companies "devries" and "jansen" are made at run time by boss.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {
namespace query_body_company_test {

class QueryBodyCompany : public JournalsStack {
 protected:
  QueryBodyCompany() {
    create_company_as_boss(client(), "devries", "De Vries BV");
    create_company_as_boss(client(), "jansen", "Jansen Bouw BV");
  }
};

// Where a body without company_id writes.
enum class Fallback { Default, Query, None /* the body must name its company */ };

// One write route that takes its company from its body, and where its writes land.
struct WriteRoute {
  const char* path;
  Json (*body)(int n);  // without company_id; n makes each body's ids unique
  const char* rows;     // counts the route's rows of company ?1
  Fallback fallback;
};

Json relation_body(int n) {
  return {{"id", "REL-" + std::to_string(n)},
          {"name", "Leverancier " + std::to_string(n)},
          {"tax_registration_country", "NL"},
          {"street_address", {{"street", "Kade 1"}, {"city", "Delft"}, {"postal_code", "2611 AA"}, {"country", "NL"}}},
          {"bank_accounts", Json::array()}};
}

const WriteRoute kRoutes[] = {
    {"/api/v1/coa-templates/apply", [](int) { return Json{{"template_id", "algemeen"}}; },
     "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1", Fallback::Default},
    {"/api/v1/relations", relation_body, "SELECT COUNT(*) FROM relations WHERE company_id = ?1", Fallback::None},
    {"/api/v1/kor/enable", [](int) { return Json::object(); },
     "SELECT COUNT(*) FROM settings WHERE company_id = ?1 AND key = 'kor_enabled'", Fallback::Default},
    {"/api/v1/time-entries", [](int) { return Json{{"action", "controle"}, {"minutes", 30}}; },
     "SELECT COUNT(*) FROM time_entries WHERE company_id = ?1", Fallback::Default},
    {"/api/v1/analysis/dimensions",
     [](int n) { return Json{{"code", "KP" + std::to_string(n)}, {"name", "Kostenplaats"}}; },
     "SELECT COUNT(*) FROM analysis_dimensions WHERE company_id = ?1", Fallback::Query},
    {"/api/v1/settings", [](int) { return Json{{"key", "ui_density"}, {"value", "compact"}}; },
     "SELECT COUNT(*) FROM settings WHERE company_id = ?1 AND key = 'ui_density'", Fallback::Query},
};

TEST_F(QueryBodyCompany, AWriteWhoseQueryNamesAnotherCompanyIsRefused) {
  const std::vector<std::string> companies = {"default", "devries", "jansen"};
  int n = 0;
  for (const WriteRoute& route : kRoutes) {
    SCOPED_TRACE(route.path);
    const auto rows = [&](const std::string& company) {
      std::string sql = route.rows;
      sql.replace(sql.find("?1"), 2, "'" + company + "'");
      return count(sql);
    };
    const auto counts = [&] {
      std::vector<std::int64_t> all;
      for (const std::string& company : companies) all.push_back(rows(company));
      return all;
    };
    const auto with_company = [&](const std::string& company) {
      Json body = route.body(++n);
      body["company_id"] = company;
      return body;
    };
    const std::string query = std::string(route.path) + "?company_id=devries";

    // The body names another company, or none while "default" is not the query's.
    std::vector<Json> mismatched = {with_company("default"), with_company("jansen")};
    if (route.fallback == Fallback::Default) mismatched.push_back(route.body(++n));
    for (const Json& body : mismatched) {
      SCOPED_TRACE(body.dump());
      const std::vector<std::int64_t> before = counts();
      const HttpResponse refused = send("POST", query, body);
      ASSERT_EQ(refused.status, 422) << refused.body;
      ASSERT_TRUE(refused.body.starts_with("{")) << refused.body;  // our error reply, not the body reader's
      const Json error = Json::parse(refused.body);
      EXPECT_EQ(error.value("error_key", ""), "error.company.query_mismatch");
      EXPECT_EQ(error["error_params"].value("field", ""), "company_id");
      EXPECT_EQ(counts(), before);
    }

    const std::int64_t in_default = rows("default");
    // Query and body agree.
    const HttpResponse agreed = send("POST", query, with_company("devries"));
    EXPECT_GE(agreed.status, 200) << agreed.body;
    EXPECT_LT(agreed.status, 300) << agreed.body;
    EXPECT_GE(rows("devries"), 1);
    // No company in the query: the body's stands.
    const HttpResponse bodily = send("POST", route.path, with_company("jansen"));
    EXPECT_GE(bodily.status, 200) << bodily.body;
    EXPECT_LT(bodily.status, 300) << bodily.body;
    EXPECT_GE(rows("jansen"), 1);
    // A body without company_id on a route that falls back to the query writes there.
    if (route.fallback == Fallback::Query) {
      const std::int64_t in_devries = rows("devries");
      const HttpResponse fallen = send("POST", query, route.body(++n));
      EXPECT_EQ(fallen.status, 200) << fallen.body;
      EXPECT_GE(rows("devries"), in_devries);
    }
    EXPECT_EQ(rows("default"), in_default);
  }
}

}  // namespace query_body_company_test
}  // namespace
}  // namespace brevanto::testing
