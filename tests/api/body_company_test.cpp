// A company named in a request body passes the same access test as the request's company,
// over real HTTP through every layer: a caller without that company gets a bare 403 and the
// route does nothing.

#include "api/guards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api/extract.h"
#include "fixtures.h"
#include "json/shared_bodies.h"
#include "stack.h"
#include "templates/wire.h"

namespace brevanto::testing {
namespace {

class BodyCompany : public ApiStack {
 protected:
  void SetUp() override {
    api::RouteGroup group;
    // A body that names only the company; the company is the body's, else "default".
    const auto run = [reached = reached](api::RequestContext& ctx) {
      const auto body = api::json_body<templates::RunBody>(ctx);
      const std::string company = api::body_company(ctx, body.company_id);
      ++*reached;
      return api::Reply::text(200, "company=" + company);
    };
    group.post("/run", api::kAnyUser, run, api::reads<templates::RunBody>());
    // The same for the members of a company only.
    group.post("/members", api::kMember, run, api::reads<templates::RunBody>());
    // The analysis routes: the body's company, else the query's, else "default".
    group.post("/analysis", api::kAnyUser, [reached = reached](api::RequestContext& ctx) {
      const auto body = api::json_body<json::IdPayload>(ctx);
      const std::string company = api::body_or_query_company(ctx, body.company_id);
      ++*reached;
      return api::Reply::text(200, "company=" + company + " id=" + body.id);
    }, api::reads<json::IdPayload>());
    start({{"/api/v1/bodies", group}});
  }

  std::shared_ptr<std::atomic<int>> reached = std::make_shared<std::atomic<int>>(0);
};

TEST_F(BodyCompany, BodyCompanyPassesTheRequestCompanyTest) {
  const HeaderList clerk_key = bearer("clerkkey-0123456789");
  const HeaderList legacy_key = bearer("legacykey-999999");
  struct Case {
    const char* name;
    const char* target;
    HeaderList headers;
    const char* body;
    int status;
    const char* reply;  // the handler's answer; refusals are empty
  };
  const Case cases[] = {
      {"admin: any company", "/run", session("s-admin"), R"({"company_id":"acme"})", 200, "company=acme"},
      {"admin: absent is default", "/run", session("s-admin"), "{}", 200, "company=default"},
      {"clerk: own company", "/run?company_id=acme", session("s-clerk"), R"({"company_id":"acme"})", 200,
       "company=acme"},
      {"clerk: another company", "/run?company_id=acme", session("s-clerk"), R"({"company_id":"beta"})", 403, ""},
      {"clerk: absent is default, not linked", "/run?company_id=acme", session("s-clerk"), "{}", 403, ""},
      {"clerk: null is default too", "/run?company_id=acme", session("s-clerk"), R"({"company_id":null})", 403, ""},
      {"clerk: not trimmed into acme", "/run?company_id=acme", session("s-clerk"), R"({"company_id":" acme"})", 403,
       ""},
      {"loner: default", "/run", session("s-loner"), "{}", 200, "company=default"},
      {"loner: nothing else", "/run", session("s-loner"), R"({"company_id":"acme"})", 403, ""},
      {"pretender: a group named Admin grants nothing", "/run?company_id=beta", session("s-pretender"),
       R"({"company_id":"acme"})", 403, ""},
      {"key: its own company", "/run?company_id=acme", clerk_key, R"({"company_id":"acme"})", 200, "company=acme"},
      {"key: another company", "/run?company_id=acme", clerk_key, R"({"company_id":"beta"})", 403, ""},
      {"key: default is another company", "/run?company_id=acme", clerk_key, "{}", 403, ""},
      {"key stored without prefix", "/run?company_id=acme", legacy_key, R"({"company_id":"default"})", 403, ""},
      {"read-only: refused before any company", "/run?company_id=acme", session("s-reader"),
       R"({"company_id":"acme"})", 403, ""},

      {"analysis: body first", "/analysis", session("s-admin"), R"({"id":"d1","company_id":"beta"})", 200,
       "company=beta id=d1"},
      {"analysis: then the query", "/analysis?company_id=acme", session("s-clerk"), R"({"id":"d1"})", 200,
       "company=acme id=d1"},
      {"analysis: then default", "/analysis", session("s-loner"), R"({"id":"d1"})", 200, "company=default id=d1"},
      {"analysis: body company checked", "/analysis?company_id=acme", session("s-clerk"),
       R"({"id":"d1","company_id":"beta"})", 403, ""},
      {"analysis: key and body", "/analysis?company_id=acme", clerk_key, R"({"id":"d1","company_id":"beta"})", 403,
       ""},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const int before = *reached;
    const auto reply = c.post_json(std::string("/api/v1/bodies") + k.target, k.body, k.headers);
    EXPECT_EQ(reply.status, k.status);
    EXPECT_EQ(reply.body, k.reply);
    EXPECT_EQ(*reached - before, k.status == 200 ? 1 : 0);
    if (k.status == 403) {
      EXPECT_FALSE(reply.header("content-type"));
    }
  }
}

// The company a body names is held to the route's statement as the request's company is: chef,
// in a group of acme and of "default" and linked to beta as well, may name beta where any user
// may, not where only members may.
TEST_F(BodyCompany, ARouteForMembersHoldsTheBodysCompanyToIt) {
  add_user(db.storage, "chef");
  join_group(db.storage, "chef", "acme", "Boekhouder");
  join_group(db.storage, "chef", "default", "Boekhouder");
  link_company(db.storage, "chef", "acme");
  link_company(db.storage, "chef", "beta");
  link_company(db.storage, "chef", "default");
  add_session(db.storage, "s-chef", "chef");
  auto c = client();
  EXPECT_EQ(c.post_json("/api/v1/bodies/members?company_id=acme", R"({"company_id":"acme"})", session("s-chef")).body,
            "company=acme");
  const auto elsewhere = c.post_json("/api/v1/bodies/members", R"({"company_id":"beta"})", session("s-chef"));
  EXPECT_EQ(elsewhere.status, 403);
  EXPECT_EQ(elsewhere.body, "");
  EXPECT_EQ(c.post_json("/api/v1/bodies/run", R"({"company_id":"beta"})", session("s-chef")).body, "company=beta");
  EXPECT_EQ(*reached, 2);
}

// A write acts on the company its query names: a body naming another one, or falling back to
// "default" while the query names another, is refused naming company_id, and the route does nothing.
TEST_F(BodyCompany, ABodyCompanyOtherThanTheQuerysIsRefused) {
  struct Case {
    const char* target;
    const char* body;
    int status;
    const char* reply;  // the handler's answer, when it is reached
  };
  const Case cases[] = {
      {"/run?company_id=beta", "{}", 422, ""},
      {"/run?company_id=beta", R"({"company_id":"acme"})", 422, ""},
      {"/run?company_id=beta", R"({"company_id":"beta"})", 200, "company=beta"},
      {"/run?company_id=%20", R"({"company_id":"acme"})", 200, "company=acme"},  // a blank query names none
      {"/analysis?company_id=acme", R"({"id":"d1","company_id":"beta"})", 422, ""},
      {"/analysis?company_id=acme", R"({"id":"d1","company_id":"acme"})", 200, "company=acme id=d1"},
  };
  auto c = client();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.target) + " " + k.body);
    const int before = *reached;
    const auto reply = c.post_json(std::string("/api/v1/bodies") + k.target, k.body, session("s-admin"));
    EXPECT_EQ(reply.status, k.status);
    if (k.status == 422) {
      const auto error = nlohmann::json::parse(reply.body);
      EXPECT_EQ(error.value("error_key", ""), "error.company.query_mismatch");
      EXPECT_EQ(error["error_params"].value("field", ""), "company_id");
    } else {
      EXPECT_EQ(reply.body, k.reply);
    }
    EXPECT_EQ(*reached - before, k.status == 200 ? 1 : 0);
  }
}

TEST_F(BodyCompany, RefusedRequestsLeaveNoAuditRow) {
  auto c = client();
  EXPECT_EQ(c.post_json("/api/v1/bodies/run?company_id=acme", R"({"company_id":"beta"})", session("s-clerk")).status,
            403);
  EXPECT_EQ(c.post_json("/api/v1/bodies/run?company_id=acme", R"({"company_id":"acme"})", session("s-clerk")).status,
            200);
  stop();
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM audit_log"), 1);
}

}  // namespace
}  // namespace brevanto::testing
