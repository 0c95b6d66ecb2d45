// The read-only gate, like every right, is judged in the company the request acts on. tweeslag
// keeps the books of "eigen" (Boekhouder) and of "default", and may only read in "devries"
// (Readonly); both companies are made at run time by boss. Being a book-keeper elsewhere lets
// him write nothing in "devries", by any write route, whether the company is named in the
// query or only in the body.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/guards.h"
#include "fixtures.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {
namespace read_only_company_test {

constexpr const char* kReadOnly = "devries";

class ReadOnlyCompany : public JournalsStack {
 protected:
  ReadOnlyCompany() {
    create_company_as_boss(client(), kReadOnly, "De Vries BV");
    create_company_as_boss(client(), "eigen", "Eigen Zaak BV");
    testing::add_user(db.storage, "tweeslag");
    join_group(db.storage, "tweeslag", kReadOnly, "Readonly");
    join_group(db.storage, "tweeslag", "eigen", "Boekhouder");
    join_group(db.storage, "tweeslag", "default", "Boekhouder");
    for (const char* company : {kReadOnly, "eigen", "default"}) link_company(db.storage, "tweeslag", company);
  }

  // A session of its own for every request: some routes end the caller's sessions.
  HeaderList tweeslag() {
    const std::string id = "s-tweeslag-" + std::to_string(++sessions_);
    add_session(db.storage, id, "tweeslag");
    return with_session(id);
  }

  static Json relation(const std::string& company, const std::string& id) {
    return {{"company_id", company},
            {"id", id},
            {"name", "Leverancier " + id},
            {"tax_registration_country", "NL"},
            {"street_address",
             {{"street", "Kade 1"}, {"city", "Delft"}, {"postal_code", "2611 AA"}, {"country", "NL"}}},
            {"bank_accounts", Json::array()}};
  }

 private:
  int sessions_ = 0;
};

TEST_F(ReadOnlyCompany, NoWriteRouteServesAUserWhoMayOnlyReadThere) {
  std::set<std::string> walked;
  for (const api::Route* route : router->routes()) {
    const std::string& method = route->method;
    // The public routes and those of one's own login know no caller to judge.
    if (!route->path.starts_with("/api/v1/") || route->path.starts_with("/api/v1/auth/") ||
        route->access.kind == api::Access::Kind::Public || !api::is_write_method(method)) {
      continue;
    }
    const std::string name = method + " " + route->path;
    SCOPED_TRACE(name);
    walked.insert(name);
    const HttpResponse reply = send(method, filled_route_path(route->path, "1") + "?company_id=" + kReadOnly,
                                    {{"company_id", kReadOnly}}, tweeslag());
    EXPECT_FALSE(reply.status >= 200 && reply.status < 300) << reply.status << " " << reply.body;
  }
  EXPECT_TRUE(walked.contains("POST /api/v1/relations"));
  EXPECT_TRUE(walked.contains("POST /api/v1/account-rules/suggestions"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'devries'"), 0);
}

// The same write in the company where he keeps the books goes through: the refusal is the
// company's, not the user's.
TEST_F(ReadOnlyCompany, TheGateFollowsTheCompanyOfTheRequest) {
  const HttpResponse own =
      send("POST", "/api/v1/relations?company_id=eigen", relation("eigen", "REL-EIGEN"), tweeslag());
  EXPECT_EQ(own.status, 200) << own.body;
  const HttpResponse read_only =
      send("POST", std::string("/api/v1/relations?company_id=") + kReadOnly, relation(kReadOnly, "REL-VRIES"),
           tweeslag());
  EXPECT_EQ(read_only.status, 403) << read_only.body;
  EXPECT_EQ(read_only.body, "");
  // Named in the body alone, with "default" (where he keeps the books) as the request's company.
  const HttpResponse bodily = send("POST", "/api/v1/relations", relation(kReadOnly, "REL-BODY"), tweeslag());
  EXPECT_EQ(bodily.status, 403) << bodily.body;
  const Json rule = {{"scope", "company"}, {"prefix", "80"}, {"section_label", "Omzet"}, {"company_id", kReadOnly}};
  EXPECT_EQ(send("POST", "/api/v1/account-rules/suggestions", rule, tweeslag()).status, 403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'devries'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = 'devries'"), 0);
  // Reading there stays open to him.
  EXPECT_EQ(get(std::string("/api/v1/relations?company_id=") + kReadOnly, tweeslag()).status, 200);
}

}  // namespace read_only_company_test
}  // namespace
}  // namespace brevanto::testing
