// Who may write in the analysis group: every write needs "analysis.manage" in the company it
// touches (Admin and Boekhouder hold it; Api and Klant do not, and Readonly never gets past the
// authentication layer), a request made with an API key is judged by the key's owner, and a
// body naming a company the caller may not use is a bare 403. A refused write writes nothing.

#include <gtest/gtest.h>

#include "analysis_stack.h"

namespace brevanto::testing {
namespace {

class AnalysisPermissions : public AnalysisStack {
 protected:
  AnalysisPermissions() : cost(dimension("KP")), a(value(cost, "A")), booking(book("4000")) {
    ok("/api/v1/analysis/lines/tag?company_id=acme", tag(booking, 1, cost, a));
  }

  // One valid body for each write route of the group.
  std::vector<std::pair<std::string, Json>> writes(const std::string& suffix) const {
    return {
        {"dimensions", {{"code", "N" + suffix}, {"name", "Nieuw"}}},
        {"dimensions/update", {{"id", cost}, {"name", "Anders"}}},
        {"dimensions/delete", {{"id", cost}}},
        {"values", {{"dimension_id", cost}, {"code", "N" + suffix}, {"name", "Nieuw"}}},
        {"values/update", {{"id", a}, {"name", "Anders"}}},
        {"values/delete", {{"id", a}}},
        {"lines/tag", tag(booking, 2, cost, a)},
        {"lines/tag-batch", {{"tags", Json::array({tag(booking, 2, cost, a)})}}},
        {"lines/untag", {{"transaction_id", booking}, {"line_nr", 1}, {"dimension_id", cost}}},
    };
  }

  const std::string cost, a;
  const std::int64_t booking;
};

TEST_F(AnalysisPermissions, WritesNeedTheKeyInTheCompanyTheyTouch) {
  struct Caller {
    const char* who;
    HeaderList headers;
    int status;
    std::string error;
  };
  const Caller refused[] = {
      {"kim (Klant)", as("kim"), 400, "error.permission_denied / error.permission_denied"},
      {"the robot's key (Api)", with_key(kRobotKey), 400, "error.permission_denied / error.permission_denied"},
      {"rita (Readonly)", as("rita"), 403, "status 403: "},
      {"no caller", {}, 401, "status 401: "},
  };
  const std::string before = analysis_rows();
  for (const Caller& c : refused) {
    for (const auto& [route, body] : writes("1")) {
      SCOPED_TRACE(std::string(c.who) + " " + route);
      const HttpResponse r = post("/api/v1/analysis/" + route + "?company_id=acme", body, c.headers);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(error_of(r), c.error);
    }
  }
  // A body naming a company that bob may not use: a bare 403 before anything is read.
  for (auto [route, body] : writes("2")) {
    SCOPED_TRACE(route);
    body["company_id"] = "beta";
    const HttpResponse r = post("/api/v1/analysis/" + route + "?company_id=acme", body, as("bob"));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "");
  }
  EXPECT_EQ(analysis_rows(), before);

  // Those refused may still read.
  for (const char* who : {"kim", "rita"}) {
    EXPECT_EQ(get("/api/v1/analysis/dimensions?company_id=acme", as(who)).status, 200);
    EXPECT_EQ(get("/api/v1/analysis/values?company_id=acme", as(who)).status, 200);
    EXPECT_EQ(get("/api/v1/analysis/usage?company_id=acme&value_id=" + a, as(who)).body,
              R"({"transactions":1,"lines":1})");
  }
}

TEST_F(AnalysisPermissions, AdminAndBoekhouderPassAlsoWithAKey) {
  const std::pair<const char*, HeaderList> callers[] = {
      {"boss (Admin)", as("boss")}, {"bob (Boekhouder)", as("bob")}, {"bob's key", with_key(kBobKey)}};
  int n = 0;
  for (const auto& [who, headers] : callers) {
    ++n;
    for (const auto& [route, body] : writes(std::to_string(n))) {
      if (route.ends_with("delete")) continue;  // the deletes are tried once all callers are done
      SCOPED_TRACE(std::string(who) + " " + route);
      const HttpResponse r = post("/api/v1/analysis/" + route + "?company_id=acme", body, headers);
      EXPECT_EQ(r.status, 200) << r.body;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_dimensions WHERE company_id = 'acme'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_values WHERE company_id = 'acme'"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_line_analysis"), 1) << "line 1 untagged, line 2 tagged";
  EXPECT_EQ(post("/api/v1/analysis/lines/untag?company_id=acme",
                 {{"transaction_id", booking}, {"line_nr", 2}, {"dimension_id", cost}}, with_key(kBobKey))
                .status,
            200);
  EXPECT_EQ(post("/api/v1/analysis/values/delete?company_id=acme", {{"id", a}}, with_key(kBobKey)).status, 200);
  EXPECT_EQ(post("/api/v1/analysis/dimensions/delete?company_id=acme", {{"id", cost}}, as("bob")).status, 200);
}

}  // namespace
}  // namespace brevanto::testing
