// Every route states who may call it where it is registered, and that statement is what guards
// it. The walk takes the routes from the router itself, so a route added later is walked too:
// the administrator of one company, calling with another company that they are no member of,
// gets no 2xx from a route for members or holders of a key, and nothing of that company from a
// route open to any user or to everyone.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "journals_stack.h"
#include "new_company.h"
#include "support/raw_connection.h"

namespace brevanto::testing {
namespace {
namespace route_access_test {

// The company walked into, made at run time, and what of it must not come out.
constexpr const char* kTarget = "doelwit";
const std::vector<std::string> kTargetTexts = {"Vertrouwelijk Bedrijf BV", "REL-STIL", "Stille Leverancier"};

bool succeeded(const HttpResponse& reply) { return reply.status >= 200 && reply.status < 300; }

// The route's path with its parameters filled in: a year where it takes one, else the target.
std::string filled_path(const std::string& pattern) { return filled_route_path(pattern, kTarget); }

// indringer administers company "eigen", made at run time, and is no member of the target,
// which boss made and filled with a relation through the API. gast is linked to the target but
// in none of its groups: the authentication layer lets him use it, the routes' statements do not.
class RouteAccess : public JournalsStack {
 protected:
  RouteAccess() {
    create_company_as_boss(client(), kTarget, "Vertrouwelijk Bedrijf BV");
    create_company_as_boss(client(), "eigen", "Eigen Zaak BV");
    const Json relation = {{"company_id", kTarget},
                           {"id", "REL-STIL"},
                           {"name", "Stille Leverancier"},
                           {"tax_registration_country", "NL"},
                           {"street_address",
                            {{"street", "Kade 1"}, {"city", "Delft"}, {"postal_code", "2611 AA"}, {"country", "NL"}}},
                           {"bank_accounts", Json::array()}};
    EXPECT_EQ(send("POST", std::string("/api/v1/relations?company_id=") + kTarget, relation).status, 200);
    testing::add_user(db.storage, "indringer");
    join_group(db.storage, "indringer", "eigen", "Admin");
    link_company(db.storage, "indringer", "eigen");
    testing::add_user(db.storage, "gast");
    link_company(db.storage, "gast", kTarget);
    // The update check is refused at once on loopback rather than sent out.
    set_setting("default", "update_check_url", "https://127.0.0.1:1/manifest.json");
  }

  // A session of its own for every request: some routes end the caller's sessions.
  HeaderList session_of(const std::string& user) {
    const std::string id = "s-" + user + "-" + std::to_string(++sessions_);
    add_session(db.storage, id, user);
    return with_session(id);
  }
  HeaderList intruder() { return session_of("indringer"); }

  // The request as the user, naming the target in the query and, for a write, in the body.
  HttpResponse call(const std::string& method, const std::string& path, const std::string& user = "indringer") {
    const std::string target = path + "?company_id=" + kTarget;
    if (method == "GET") return client().get(target, session_of(user));
    return send(method, target, {{"company_id", kTarget}}, session_of(user));
  }

 private:
  int sessions_ = 0;
};

TEST_F(RouteAccess, NoRouteServesACompanyToAnAdministratorOfAnother) {
  std::set<std::string> walked;
  for (const api::Route* route : router->routes()) {
    if (!route->path.starts_with("/api/v1/")) continue;
    const std::string name = route->method + " " + route->path;
    SCOPED_TRACE(name);
    walked.insert(name);
    const HttpResponse reply = call(route->method, filled_path(route->path));
    switch (route->access.kind) {
      case api::Access::Kind::Public:
      case api::Access::Kind::AnyUser:
        for (const std::string& text : kTargetTexts) EXPECT_EQ(reply.body.find(text), std::string::npos) << reply.body;
        break;
      default:
        EXPECT_FALSE(succeeded(reply)) << reply.status << " " << reply.body;
        break;
    }
  }
  EXPECT_TRUE(walked.contains("GET /api/v1/recap/changes"));
  EXPECT_TRUE(walked.contains("POST /api/v1/workbench/bulk-workflow"));
}

// Past the authentication layer's company test, each route's own statement refuses whoever is in
// none of the company's groups or lacks the key it names.
TEST_F(RouteAccess, EveryRouteForMembersRefusesAUserOfTheCompanyInNoneOfItsGroups) {
  using Kind = api::Access::Kind;
  std::set<std::string> walked;
  for (const api::Route* route : router->routes()) {
    const Kind kind = route->access.kind;
    if (!route->path.starts_with("/api/v1/") ||
        (kind != Kind::Member && kind != Kind::Permission && kind != Kind::Installation)) {
      continue;
    }
    const std::string name = route->method + " " + route->path;
    SCOPED_TRACE(name);
    walked.insert(name);
    const HttpResponse reply = call(route->method, filled_path(route->path), "gast");
    EXPECT_FALSE(succeeded(reply)) << reply.status << " " << reply.body;
  }
  EXPECT_TRUE(walked.contains("GET /api/v1/recap/changes"));
  // The company test of the authentication layer lets him in.
  EXPECT_EQ(client().get(std::string("/api/v1/companies?company_id=") + kTarget, session_of("gast")).status, 200);
}

TEST_F(RouteAccess, TheRecapIsForMembersOfTheCompany) {
  const std::string query = std::string("?company_id=") + kTarget;
  ASSERT_EQ(get("/api/v1/recap" + query).status, 200);  // boss's first visit stores the moment
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO audit_log (company_id, timestamp, action, entity_type, entity_id) "
                   "VALUES (?1, '2099-01-01 00:00:00', 'create', 'relations', 'REL-STIL')",
                   std::string(kTarget));
  const HttpResponse members = get("/api/v1/recap/changes" + query);
  ASSERT_EQ(members.status, 200);
  EXPECT_NE(members.body.find("REL-STIL"), std::string::npos) << members.body;

  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/v1/recap"}, {"GET", "/api/v1/recap/changes"}, {"POST", "/api/v1/recap/seen"}}) {
    SCOPED_TRACE(method + " " + path);
    const HttpResponse reply = call(method, path);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_recap_state WHERE user_id = 'indringer'"), 0);

  // Once a member of the target, in whichever group, the intruder reads its recap.
  join_group(db.storage, "indringer", kTarget, "Readonly");
  EXPECT_EQ(call("GET", "/api/v1/recap").status, 200);
}

// A company named in the body, with the intruder's own company in the query, is held to the same
// rule: an Admin group opens the companies its member is in, and no other.
TEST_F(RouteAccess, ACompanyNamedInTheBodyOpensNoMoreThanTheQuery) {
  const Json rule = {{"scope", "company"}, {"prefix", "80"}, {"section_label", "Omzet"}, {"company_id", kTarget}};
  ASSERT_EQ(send("POST", std::string("/api/v1/account-rules/suggestions?company_id=") + kTarget, rule).status, 201);
  struct Case {
    const char* path;
    Json body;
  };
  const Json move = {{"type", "move_account"}, {"new_account_id", "1"}};
  const Case cases[] = {
      {"/api/v1/bulk-edit/preview", {{"company_id", kTarget}, {"filter", Json::object()}, {"action", move}}},
      {"/api/v1/account-rules/copy-from-company", {{"source_company_id", kTarget}, {"target_company_id", "eigen"}}},
      {"/api/v1/account-rules/suggestions", rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResponse reply = send("POST", std::string(c.path) + "?company_id=eigen", c.body, intruder());
    EXPECT_EQ(reply.status, 403) << reply.body;
  }
  const std::string rules = "SELECT COUNT(*) FROM account_suggestion_rules WHERE company_id = ";
  EXPECT_EQ(count(rules + "'eigen'"), 0);
  EXPECT_EQ(count(rules + "'" + kTarget + "'"), 1);
}

// The statement is judged from the request's head: a caller it refuses sends no body.
TEST_F(RouteAccess, ANonMemberIsRefusedBeforeTheBodyIsRead) {
  add_session(db.storage, "s-gast-head", "gast");
  RawConnection connection(server->port());
  ASSERT_TRUE(connection.send(std::string("POST /api/v1/documents?company_id=") + kTarget +
                              " HTTP/1.1\r\nHost: test\r\nX-Session-Id: s-gast-head\r\n"
                              "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1048576\r\n\r\n"));
  const std::optional<HttpResponse> reply = connection.read_reply();
  ASSERT_TRUE(reply) << "no answer without the body";
  EXPECT_EQ(reply->status, 403);
  EXPECT_EQ(reply->header("connection"), "close");  // the body stays unread
}

// The company lists, and one company by its id, show an administrator of one company only what
// they may see; whoever administers the installation's companies sees them all.
TEST_F(RouteAccess, AnotherCompanysAdministratorSeesOnlyTheirOwnCompanies) {
  for (const char* path : {"/api/v1/companies", "/api/v1/companies/dashboard"}) {
    SCOPED_TRACE(path);
    const HttpResponse own = client().get(std::string(path) + "?company_id=eigen", intruder());
    ASSERT_EQ(own.status, 200) << own.body;
    EXPECT_NE(own.body.find("Eigen Zaak BV"), std::string::npos);
    EXPECT_EQ(own.body.find("Vertrouwelijk Bedrijf BV"), std::string::npos);
    EXPECT_NE(get(path).body.find("Vertrouwelijk Bedrijf BV"), std::string::npos);  // boss
  }
  const std::string one = std::string("/api/v1/companies/") + kTarget;
  EXPECT_FALSE(succeeded(client().get(one + "?company_id=eigen", intruder())));
  EXPECT_EQ(client().get("/api/v1/companies/eigen?company_id=eigen", intruder()).status, 200);
  EXPECT_EQ(get(one).status, 200);
}

}  // namespace route_access_test
}  // namespace
}  // namespace brevanto::testing
