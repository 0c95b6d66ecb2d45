// The analysis dimensions over HTTP: create, list order, unique codes per company, the three
// states of an update's description and icon, and deletes refused while tags remain.

#include <gtest/gtest.h>

#include <regex>

#include "analysis_stack.h"

namespace brevanto::testing {
namespace {

// Drives the routes for analysis dimensions and checks replies as exact text or status, then lists
// the dimensions again or counts rows to see what was stored. The small readers in the fixture
// fetch the list of a company and pick one row by id, and the tests use them after each write.
// Time stamps vary per run, so they are matched by pattern: a new row has the database's own
// format and an updated one the format with a "T" and an offset. Dimensions own values, and values
// can be tagged to booking lines, which is what holds back a delete.
const std::regex kSqliteTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
// The fraction is absent or has exactly 3, 6 or 9 digits, and the offset must be written +00:00,
// so a time ending in "Z" does not match.
const std::regex kRfc3339Utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

class AnalysisDimensions : public AnalysisStack {
 protected:
  Json dimensions(const std::string& company = "acme") const {
    return listed("/api/v1/analysis/dimensions?company_id=" + company)["items"];
  }
  // Looks in acme's list only; an id that is not there gives a JSON null.
  Json dimension_row(const std::string& id) const {
    for (const Json& d : dimensions()) {
      if (d["id"] == id) return d;
    }
    return nullptr;
  }
};

TEST_F(AnalysisDimensions, CreateAndList) {
  EXPECT_EQ(get("/api/v1/analysis/dimensions?company_id=acme").body, R"({"items":[]})");

  // The code is sent with blanks around it and must come back as "KP" in the list below.
  HttpResponse r = post("/api/v1/analysis/dimensions?company_id=acme", {{"code", "  KP "}, {"name", "Kostenplaats"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string id = body_of(r)["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("dim_[0-9a-f]{32}"))) << id;
  EXPECT_EQ(r.body, R"({"id":")" + id + R"(","status":"created"})");

  // at() throws on an empty list, which fails the test cleanly, and the element is copied before
  // the temporary list goes away.
  const Json listed_one = dimensions().at(0);
  const std::string created = listed_one["created_at"];
  EXPECT_TRUE(std::regex_match(created, kSqliteTime)) << created;
  // Compared as text, so the order of the members counts as well. A new dimension has equal
  // created_at and updated_at, and the members left out of the request show their defaults: null,
  // null, 0 and true.
  EXPECT_EQ(listed_one.dump(), R"({"id":")" + id +
                                   R"(","code":"KP","name":"Kostenplaats","description":null,"icon":null,)"
                                   R"("sort_order":0,"active":true,"created_at":")" +
                                   created + R"(","updated_at":")" + created + R"("})");

  // sort_order first, then the code in byte order; inactive ones are listed too.
  dimension("b");
  dimension("Z", {{"active", false}});
  dimension("A", {{"sort_order", 2}});
  dimension("m", {{"sort_order", -1}});
  std::string order;
  for (const Json& d : dimensions()) order += d["code"].get<std::string>() + (d["active"] ? " " : "(inactive) ");
  // m has -1 and A has 2, so they are first and last. The other three have 0 and go by byte: "K"
  // is 0x4B, "Z" 0x5A and "b" 0x62, so capitals come before small letters.
  EXPECT_EQ(order, "m KP Z(inactive) b A ");

  // The array form of the body; a blank code or name is refused.
  r = post("/api/v1/analysis/dimensions", Json::array({"acme", "LOC", "Locatie", "Vestigingen", "📍", 5, true}));
  // The array gives the members by position, with the company first, so the query needs no
  // company.
  EXPECT_EQ(r.status, 200) << r.body;
  // Tabs and line breaks count as blank too, so this name is empty once trimmed.
  r = post("/api/v1/analysis/dimensions?company_id=acme", {{"code", "PR"}, {"name", " \t\n"}});
  EXPECT_EQ(error_of(r), "error.analysis.dimension.code_or_name_empty / error.analysis.dimension.code_or_name_empty");
  // KP, b, Z, A, m and LOC; the refused PR left no row.
  EXPECT_EQ(dimensions().size(), 6u);
}

TEST_F(AnalysisDimensions, CodesAreUniquePerCompany) {
  dimension("KP");
  HttpResponse r = post("/api/v1/analysis/dimensions?company_id=acme", {{"code", "KP"}, {"name", "Nog een"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(error_of(r), "error.already_exists / Record already exists");
  // Codes differ by case, so "kp" may stand beside "KP".
  EXPECT_EQ(ok("/api/v1/analysis/dimensions?company_id=acme", {{"code", "kp"}, {"name", "Klein"}})["status"], "created");
  // The same code in another company, named in the body; with the query naming another one it is
  // refused.
  r = post("/api/v1/analysis/dimensions?company_id=acme", {{"company_id", "default"}, {"code", "KP"}, {"name", "K"}});
  EXPECT_EQ(r.status, 422) << r.body;
  r = post("/api/v1/analysis/dimensions", {{"company_id", "default"}, {"code", "KP"}, {"name", "K"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(dimensions("default").size(), 1u);
  // KP and kp; the writes for "default" did not land here.
  EXPECT_EQ(dimensions("acme").size(), 2u);
  // Without any company the write goes to "default".
  r = post("/api/v1/analysis/dimensions", {{"code", "PR"}, {"name", "Project"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(dimensions("default").size(), 2u);

  // An update to a code another dimension has changes nothing.
  const std::string other = dimension("PR");
  r = post("/api/v1/analysis/dimensions/update?company_id=acme", {{"id", other}, {"code", "KP"}, {"name", "X"}});
  EXPECT_EQ(r.status, 409);
  // The name sent along with the taken code was not stored either, so the update is applied whole
  // or not at all.
  EXPECT_EQ(dimension_row(other)["name"], "Dimensie PR");
}

TEST_F(AnalysisDimensions, UpdateKeepsClearsOrReplaces) {
  const std::string id = dimension("KP", {{"description", "oud"}, {"icon", "🏢"}, {"sort_order", 3}});
  struct Case {
    Json change;
    const char* expected;  // code|name|description|icon|sort_order|active after the update
  };
  // Each case starts from what the one before it left, so their order matters. A null clears
  // description and icon, but for code, name, sort_order and active it means keep, as a missing
  // member does. An update stores a code as sent: " KQ " keeps its blanks and "" is accepted,
  // where create trims the code and refuses a blank one.
  const Case cases[] = {
      {Json::object(), "KP|Dimensie KP|oud|🏢|3|true"},
      {{{"description", nullptr}}, "KP|Dimensie KP|null|🏢|3|true"},
      {{{"icon", "🏬"}}, "KP|Dimensie KP|null|🏬|3|true"},
      {{{"description", "nieuw"}, {"icon", nullptr}}, "KP|Dimensie KP|nieuw|null|3|true"},
      {{{"code", nullptr}, {"name", nullptr}, {"sort_order", nullptr}, {"active", nullptr}},
       "KP|Dimensie KP|nieuw|null|3|true"},
      {{{"code", " KQ "}, {"sort_order", -1}, {"active", false}}, " KQ |Dimensie KP|nieuw|null|-1|false"},
      {{{"code", ""}, {"name", ""}}, "||nieuw|null|-1|false"},
  };
  for (const Case& c : cases) {
    Json body = c.change;
    body["id"] = id;
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(post("/api/v1/analysis/dimensions/update?company_id=acme", body).body, R"({"status":"updated"})");
    const Json d = dimension_row(id);
    // Strings are taken without their quotes and other values as JSON, so a cleared description
    // reads "null" and a number "3".
    const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    EXPECT_EQ(text(d["code"]) + "|" + text(d["name"]) + "|" + text(d["description"]) + "|" + text(d["icon"]) + "|" +
                  text(d["sort_order"]) + "|" + text(d["active"]),
              c.expected);
    // An update rewrites updated_at in the other format, even when the change is empty, while
    // created_at keeps the one from its creation.
    EXPECT_TRUE(std::regex_match(d["updated_at"].get<std::string>(), kRfc3339Utc)) << d["updated_at"];
    EXPECT_TRUE(std::regex_match(d["created_at"].get<std::string>(), kSqliteTime)) << d["created_at"];
  }
  // An id the company does not have: "updated", and nothing changes.
  const std::string before = analysis_rows();
  EXPECT_EQ(post("/api/v1/analysis/dimensions/update?company_id=acme", {{"id", "dim_onbekend"}, {"name", "X"}}).body,
            R"({"status":"updated"})");
  // The reply is the same as for a real update, so just the unchanged rows show that nothing was
  // hit.
  EXPECT_EQ(analysis_rows(), before);
}

TEST_F(AnalysisDimensions, DeleteWaitsUntilNoTagRemains) {
  const std::string id = dimension("KP");
  const std::string a = value(id, "A");
  value(id, "B");
  const std::int64_t booking = book("4000");
  // Only value A is tagged; B has no tag, yet it must survive the refused delete as well.
  ok("/api/v1/analysis/lines/tag?company_id=acme", tag(booking, 1, id, a));

  HttpResponse r = post("/api/v1/analysis/dimensions/delete?company_id=acme", {{"id", id}});
  EXPECT_EQ(r.status, 400);
  // One tag on one booking line is enough to refuse the delete, reported as a broken reference.
  EXPECT_EQ(error_of(r), "error.invalid_reference / Invalid reference to a related record");
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_values"), 2) << "the dimension and its values stay";
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_line_analysis"), 1);

  // Removing the tag needs no value id: the line and the dimension identify it.
  ok("/api/v1/analysis/lines/untag?company_id=acme",
     {{"transaction_id", booking}, {"line_nr", 1}, {"dimension_id", id}});
  EXPECT_EQ(post("/api/v1/analysis/dimensions/delete?company_id=acme", {{"id", id}}).body, R"({"status":"deleted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_values"), 0) << "the values go with their dimension";

  r = post("/api/v1/analysis/dimensions/delete?company_id=acme", {{"id", id}});
  // A delete of an unknown id is an error that names the id, unlike an update, which answers
  // "updated".
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(body_of(r)["error_params"], (Json{{"entity", "AnalysisDimension"}, {"id", id}}));
}

TEST_F(AnalysisDimensions, BodiesThatCannotBeReadNeverReachTheHandler) {
  struct Case {
    std::string body;
    std::string content_type;
    int status;
    std::string starts;
  };
  // The three refusals differ in kind: a wrong content type gives 415 though the JSON is well
  // formed, text that is not JSON gives 400, and JSON of the wrong shape gives 422, for a missing
  // member as for "1" where a number is due.
  const Case cases[] = {
      {R"({"code":"KP","name":"K"})", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {R"({"code":"KP",)", "application/json", 400, "Failed to parse the request body as JSON: "},
      {R"({"code":"KP"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `name`"},
      {R"({"code":"KP","name":"K","sort_order":"1"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: sort_order: "},
  };
  for (const Case& c : cases) {
    // Sent through the client itself, because a Json value cannot hold a body that is cut off
    // halfway and the content type has to vary.
    const HttpResponse r = client().send("POST", "/api/v1/analysis/dimensions?company_id=acme",
                                         {{"X-Session-Id", "s-boss"}, {"Content-Type", c.content_type}}, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    // Only the start is compared; what follows it is detail of the reader.
    EXPECT_EQ(r.body.substr(0, c.starts.size()), c.starts);
  }
  // A query that names the company twice is refused, even with the same value both times.
  EXPECT_EQ(get("/api/v1/analysis/dimensions?company_id=acme&company_id=acme").status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_dimensions"), 0);
}

}  // namespace
}  // namespace brevanto::testing
