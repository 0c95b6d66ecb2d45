// The values of analysis dimensions over HTTP: create and list, the three states of the six
// optional members, the status and the archive filter, and deletes refused while tags remain.

#include <gtest/gtest.h>

#include "analysis_stack.h"

namespace brevanto::testing {
namespace {

// Checks the values of two dimensions that start out empty. Tests write over HTTP and read back
// through values(), which fetches the list anew at each call; codes() reduces that list to its
// order, and value_row() picks one row from it. Nothing is cached, so a row that is to be compared
// with a later state must be copied before the next write.
class AnalysisValues : public AnalysisStack {
 protected:
  AnalysisValues() : cost(dimension("KP")), project(dimension("PR")) {}

  // The query is appended to one that already has company_id, so it must begin with "&". Archived
  // values are left out unless the query asks for them.
  Json values(const std::string& query = "") const {
    return listed("/api/v1/analysis/values?company_id=acme" + query)["items"];
  }
  // A blank follows every code, the last one too, so A and B give "A B " and an empty list gives
  // "".
  std::string codes(const std::string& query = "") const {
    std::string out;
    for (const Json& v : values(query)) out += v["code"].get<std::string>() + " ";
    return out;
  }
  // Asks for archived values as well, so a row can be found whatever its status. An id that is not
  // listed gives a JSON null.
  Json value_row(const std::string& id) const {
    for (const Json& v : values("&include_archived=true")) {
      if (v["id"] == id) return v;
    }
    return nullptr;
  }

  const std::string cost;
  const std::string project;
};

TEST_F(AnalysisValues, CreateAndList) {
  // The blanks around the code are trimmed on creation. The status sent is not taken over: the row
  // below reads "active", and the list finds it without include_archived.
  HttpResponse r = post("/api/v1/analysis/values?company_id=acme",
                        {{"dimension_id", cost}, {"code", "  P1 "}, {"name", "Project 1"}, {"status", "archived"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string id = body_of(r)["id"];
  EXPECT_EQ(r.body, R"({"id":")" + id + R"(","status":"created"})");
  // Three characters of prefix and 32 after it.
  EXPECT_EQ(id.size(), 35u);
  EXPECT_EQ(id.substr(0, 3), "av_");

  const Json v = values().at(0);
  // The time cannot be known beforehand, so it is taken from the reply. Using it for updated_at as
  // well requires both stamps to be equal on a new value.
  const std::string created = v["created_at"];
  EXPECT_EQ(v.dump(), R"({"id":")" + id + R"(","dimension_id":")" + cost +
                          R"(","code":"P1","name":"Project 1","description":null,"parent_id":null,)"
                          R"("status":"active","start_date":null,"end_date":null,"lead_user_id":null,)"
                          R"("budget_amount":null,"created_at":")" +
                          created + R"(","updated_at":")" + created + R"("})");

  // Codes are unique within the dimension, with case; the texts are stored unchecked, the dates
  // as written dates and the budget in cents.
  EXPECT_EQ(post("/api/v1/analysis/values?company_id=acme", {{"dimension_id", cost}, {"code", "P1"}, {"name", "X"}})
                .status,
            409);
  // P1 is free in this other dimension. The parent_id names no existing value and is accepted all
  // the same, while "1.25E3" is read as a number and comes back as "1250.00".
  value(project, "P1", {{"parent_id", "av_nergens"}, {"budget_amount", "1.25E3"}, {"start_date", "2026-03-01"}});
  const std::string lower = value(cost, "p1");
  EXPECT_EQ(post("/api/v1/analysis/values/update?company_id=acme", {{"id", lower}, {"code", "P1"}}).status, 409)
      << "a change to a code the dimension has";
  value(cost, "B");
  value(cost, "10");
  value(cost, "9");
  // Codes sort as text and not as numbers, so "10" precedes "9", and capitals precede small
  // letters.
  EXPECT_EQ(codes("&dimension_id=" + cost), "10 9 B P1 p1 ");
  EXPECT_EQ(codes("&dimension_id=").size(), codes().size()) << "an empty dimension_id filters nothing";
  EXPECT_EQ(values("&dimension_id=" + project).at(0)["budget_amount"], "1250.00");
  EXPECT_EQ(values("&dimension_id=" + project).at(0)["start_date"], "2026-03-01");

  struct Refused {
    Json body;
    int status;
    std::string error;  // the start of it
  };
  // A budget sent as the number 10 fails on its JSON type; "abc" has the right type and fails
  // later, when it is read as an amount. Both are 422 but carry different errors. A code of one
  // blank is empty once trimmed.
  const Refused refused[] = {
      {{{"dimension_id", "dim_onbekend"}, {"code", "X"}, {"name", "X"}},
       400,
       "error.invalid_reference / Invalid reference to a related record"},
      {{{"dimension_id", cost}, {"code", " "}, {"name", "X"}},
       400,
       "error.analysis.value.code_or_name_empty / error.analysis.value.code_or_name_empty"},
      {{{"dimension_id", cost}, {"code", "X"}, {"name", "X"}, {"budget_amount", 10}},
       422,
       "status 422: Failed to deserialize the JSON body into the target type: budget_amount: invalid type: integer "
       "`10`, expected a string"},
      {{{"dimension_id", cost}, {"code", "X"}, {"name", "X"}, {"budget_amount", "abc"}},
       422,
       "error.amount.invalid / error.amount.invalid|field=budget_amount"},
      {{{"dimension_id", cost}, {"code", "X"}, {"name", "X"}, {"end_date", "morgen"}},
       422,
       "error.date.invalid / error.date.invalid|field=end_date"},
  };
  for (const Refused& c : refused) {
    const HttpResponse reply = post("/api/v1/analysis/values?company_id=acme", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.dump();
    EXPECT_EQ(error_of(reply).substr(0, c.error.size()), c.error);
  }
  // P1, p1, B, 10 and 9 under KP and P1 under PR make six; neither the conflicts nor the refusals
  // added a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_values"), 6);
}

TEST_F(AnalysisValues, UpdateKeepsClearsOrReplacesEachOptionalMember) {
  // Each member with an old and a new value as sent and as stored; the texts also take "".
  struct Member {
    const char* name;
    Json old_value;
    Json old_stored;
    Json new_value;
    Json new_stored;
    // Decides whether the step with "" is run; it is left out for the dates and the budget.
    bool takes_empty;
  };
  const Member members[] = {{"description", "oud", "oud", "nieuw", "nieuw", true},
                            {"parent_id", "oud", "oud", "nieuw", "nieuw", true},
                            {"start_date", "2026-01-01", "2026-01-01", "2026-02-01", "2026-02-01", false},
                            {"end_date", "2026-11-30", "2026-11-30", "2026-12-31", "2026-12-31", false},
                            {"lead_user_id", "oud", "oud", "nieuw", "nieuw", true},
                            {"budget_amount", "100", "100.00", "2.5E2", "250.00", false}};
  Json initial = Json::object();
  for (const Member& m : members) initial[m.name] = m.old_value;
  const std::string id = value(cost, "P1", initial);

  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    struct Step {
      Json change;  // the member's state in the body: absent, null or a value
      Json expected;
    };
    // Absent must keep the old value and null must clear it. The absent state comes back as the
    // last step, after the new value, to show that it keeps what is stored now and not what was
    // there at creation.
    std::vector<Step> steps = {{Json::object(), m.old_stored}, {{{m.name, nullptr}}, nullptr}};
    if (m.takes_empty) steps.push_back({{{m.name, ""}}, ""});
    steps.push_back({{{m.name, m.new_value}}, m.new_stored});
    steps.push_back({Json::object(), m.new_stored});
    for (const Step& s : steps) {
      // For an absent member the body holds nothing but the id, and that too is answered with
      // "updated".
      Json body = s.change;
      body["id"] = id;
      EXPECT_EQ(post("/api/v1/analysis/values/update?company_id=acme", body).body, R"({"status":"updated"})");
      const Json v = value_row(id);
      EXPECT_EQ(v[m.name], s.expected) << body.dump();
      for (const Member& other : members) {
        // Both loops refer to elements of the same array, so comparing addresses is enough to skip
        // the member under test.
        if (&other != &m) {
          EXPECT_EQ(v[other.name], other.old_stored) << other.name << " is left alone";
        }
      }
    }
    // Puts the old value back. Without this the next member's round would find this one changed
    // and fail the check on the others.
    post("/api/v1/analysis/values/update?company_id=acme", {{"id", id}, {m.name, m.old_value}});
  }
  // A date or budget the books do not take changes nothing.
  const Json before = value_row(id);
  EXPECT_EQ(post("/api/v1/analysis/values/update?company_id=acme", {{"id", id}, {"budget_amount", "1,5"}}).status,
            422);
  // Well formed, but February has no 30th day.
  EXPECT_EQ(post("/api/v1/analysis/values/update?company_id=acme", {{"id", id}, {"end_date", "2026-02-30"}}).status,
            422);
  EXPECT_EQ(value_row(id), before);

  // code, name and status: null keeps them, a text replaces them untrimmed.
  post("/api/v1/analysis/values/update?company_id=acme", {{"id", id}, {"code", nullptr}, {"name", " N "}});
  EXPECT_EQ(value_row(id)["code"], "P1");
  EXPECT_EQ(value_row(id)["name"], " N ");
  const std::string updated = value_row(id)["updated_at"];
  // Position 10 is just behind a date written as YYYY-MM-DD; the offset says the time is in UTC.
  EXPECT_TRUE(updated.ends_with("+00:00") && updated.find('T') == 10) << updated;
  EXPECT_EQ(value_row(id)["dimension_id"], cost);
}

TEST_F(AnalysisValues, StatusAndTheArchiveFilter) {
  const std::string a = value(cost, "A");
  value(cost, "B");
  const std::string before = analysis_rows();
  // The name in this body would be valid by itself; the bad status refuses the request as a whole.
  HttpResponse r = post("/api/v1/analysis/values/update?company_id=acme", {{"id", a}, {"status", "closed"}, {"name", "X"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.check_constraint / Value not allowed");
  EXPECT_EQ(analysis_rows(), before) << "a refused update changes nothing";

  ok("/api/v1/analysis/values/update?company_id=acme", {{"id", a}, {"status", "archived"}});
  EXPECT_EQ(codes(), "B ");
  EXPECT_EQ(codes("&include_archived=false"), "B ");
  EXPECT_EQ(codes("&include_archived=true"), "A B ");
  // The flag takes the words true and false; "1" is an unreadable query and not a yes.
  r = get("/api/v1/analysis/values?company_id=acme&include_archived=1");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
  ok("/api/v1/analysis/values/update?company_id=acme", {{"id", a}, {"status", "active"}});
  EXPECT_EQ(codes(), "A B ");
  // An update of an unknown id reports success, whereas a delete of one is a 404.
  EXPECT_EQ(post("/api/v1/analysis/values/update?company_id=acme", {{"id", "av_onbekend"}, {"name", "X"}}).body,
            R"({"status":"updated"})");
}

TEST_F(AnalysisValues, DeleteWaitsUntilNoTagRemains) {
  const std::string parent = value(cost, "A");
  const std::string child = value(cost, "A1", {{"parent_id", parent}});
  const std::int64_t booking = book("4000");
  // The tag on the parent is what blocks the delete; the child that refers to it does not, as the
  // delete after the untag shows.
  ok("/api/v1/analysis/lines/tag?company_id=acme", tag(booking, 2, cost, parent));

  HttpResponse r = post("/api/v1/analysis/values/delete?company_id=acme", {{"id", parent}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.analysis.value.in_use / error.analysis.value.in_use");
  EXPECT_EQ(value_row(parent)["code"], "A");

  ok("/api/v1/analysis/lines/untag?company_id=acme", {{"transaction_id", booking}, {"line_nr", 2}, {"dimension_id", cost}});
  EXPECT_EQ(post("/api/v1/analysis/values/delete?company_id=acme", {{"id", parent}}).body, R"({"status":"deleted"})");
  EXPECT_EQ(value_row(child)["parent_id"], parent) << "the children keep their parent_id";

  // A value already deleted and one that never existed get the same answer.
  for (const std::string& id : {parent, std::string("av_onbekend")}) {
    r = post("/api/v1/analysis/values/delete?company_id=acme", {{"id", id}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(error_of(r), "error.not_found / AnalysisValue '" + id + "' not found");
  }
}

}  // namespace
}  // namespace brevanto::testing
