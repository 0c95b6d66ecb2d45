// Tags of transaction lines over HTTP: one value per line and dimension, a value only under
// its own dimension, batches that keep all or nothing, the two reads of the tags and the
// usage count of a value.

#include <gtest/gtest.h>

#include "analysis_stack.h"

namespace brevanto::testing {
namespace {

// Checks which tags a request leaves behind. The constructor sets up dimension KP with values A
// and B, dimension PR with value X, and two bookings, so a test body can start tagging at once.
// Writes go over HTTP through tag_one() and tag_batch(); stored() then reads the table directly,
// and its text is compared with items built by at(). This way a refused or repeated request is
// judged by the rows it left and not just by its reply.
class AnalysisTags : public AnalysisStack {
 protected:
  // The names are given here because the read tests spell them out in full. KP has an icon and PR
  // has none, which lets one reply show both a text and a null icon.
  AnalysisTags()
      : cost(dimension("KP", {{"name", "Kostenplaats"}, {"icon", "🏢"}})),
        project(dimension("PR", {{"name", "Project"}})),
        cost_a(value(cost, "A", {{"name", "Afdeling A"}})),
        cost_b(value(cost, "B", {{"name", "Afdeling B"}})),
        project_x(value(project, "X", {{"name", "Project X"}})),
        first(book("4000")),
        second(book("4100")) {}

  // Returns the raw response, unlike ok(), so that refusals and incomplete bodies can be sent
  // through it as well.
  HttpResponse tag_one(const Json& body) const { return post("/api/v1/analysis/lines/tag?company_id=acme", body); }
  HttpResponse tag_batch(const Json& tags) const {
    return post("/api/v1/analysis/lines/tag-batch?company_id=acme", {{"tags", tags}});
  }
  // The stored tags: "transaction/line=value" by line, then the dimension's code.
  std::string stored() const {
    // The inner SELECT sorts, and group_concat then joins the rows with a blank. IFNULL turns an
    // empty table into "". There is no filter on company, so a row written under another company
    // would show up too.
    return text("SELECT IFNULL(group_concat(t, ' '), '') FROM (SELECT transaction_id || '/' || line_nr || '=' || "
                "value_id AS t FROM transaction_line_analysis a JOIN analysis_dimensions d "
                "ON d.company_id = a.company_id AND d.id = a.dimension_id ORDER BY transaction_id, line_nr, d.code)")
        .value_or("");
  }
  // One item in the form stored() prints: at(7, 1, "av_x") gives "7/1=av_x". Expected texts join
  // several items with a single blank, in line order and then by dimension code.
  std::string at(std::int64_t booking, int line, const std::string& value_id) const {
    return std::to_string(booking) + "/" + std::to_string(line) + "=" + value_id;
  }

  // Members are initialised in this order, not in that of the initialiser list. The dimensions
  // must stay ahead of the values, whose creation needs their ids.
  const std::string cost, project, cost_a, cost_b, project_x;
  const std::int64_t first, second;
};

TEST_F(AnalysisTags, OneValuePerLineAndDimension) {
  EXPECT_EQ(tag_one(tag(first, 1, cost, cost_a)).body, R"({"status":"tagged"})");
  EXPECT_EQ(tag_one(tag(first, 1, cost, cost_b)).body, R"({"status":"tagged"})");
  EXPECT_EQ(stored(), at(first, 1, cost_b)) << "the second tag replaced the first";
  // A line number the booking lacks is not looked up.
  EXPECT_EQ(tag_one(tag(first, 9, cost, cost_a)).status, 200);
  EXPECT_EQ(stored(), at(first, 1, cost_b) + " " + at(first, 9, cost_a));

  EXPECT_EQ(post("/api/v1/analysis/lines/untag?company_id=acme",
                 {{"transaction_id", first}, {"line_nr", 9}, {"dimension_id", cost}})
                .body,
            R"({"status":"untagged"})");
  // The same untag again: the row is already gone, yet the reply is the same, so a client may
  // repeat the call.
  EXPECT_EQ(post("/api/v1/analysis/lines/untag?company_id=acme",
                 {{"transaction_id", first}, {"line_nr", 9}, {"dimension_id", cost}})
                .body,
            R"({"status":"untagged"})")
      << "nothing to untag is no error";
  EXPECT_EQ(stored(), at(first, 1, cost_b));
}

TEST_F(AnalysisTags, RefusedTagsStoreNothing) {
  // One tag exists beforehand, so a refusal that wiped or replaced existing rows would be noticed
  // as well as one that added some.
  tag_one(tag(first, 1, cost, cost_a));
  const std::string before = stored();
  struct Case {
    const char* what;
    Json tag;
  };
  const Case cases[] = {
      {"unknown booking", tag(999, 1, cost, cost_a)},
      {"unknown dimension", tag(first, 2, "dim_onbekend", cost_a)},
      {"unknown value", tag(first, 2, cost, "av_onbekend")},
      {"empty ids", tag(first, 2, "", "")},
      // A value belongs to one dimension; under another it would count twice for one line.
      {"value of another dimension", tag(first, 2, project, cost_a)},
  };
  // Both routes must give the same refusal for the same bad item. After the batch, a first item
  // that was not rolled back would appear in stored() as second/1 with cost_b.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponse r = tag_one(c.tag);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r), "error.invalid_reference / Invalid reference to a related record");
    // The same item second of three in a batch: the first is taken back, the third not tried.
    r = tag_batch(Json::array({tag(second, 1, cost, cost_b), c.tag, tag(second, 2, project, project_x)}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r), "error.invalid_reference / Invalid reference to a related record");
    EXPECT_EQ(stored(), before);
  }
  // A body without value_id fails while it is being deserialised, hence 422 and not the 400 of an
  // id that points nowhere.
  const HttpResponse r = tag_one({{"transaction_id", first}, {"line_nr", 1}, {"dimension_id", cost}});
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("missing field `value_id`"), std::string::npos) << r.body;
  EXPECT_EQ(stored(), before);
}

TEST_F(AnalysisTags, BatchesTagInOneGo) {
  // An empty batch is accepted and counts nothing.
  EXPECT_EQ(tag_batch(Json::array()).body, R"({"status":"tagged","count":0})");
  // Items are applied in the order given. The first two name the same line and dimension, so
  // cost_b replaces cost_a. The count is of items handled, 4, while three rows remain.
  const HttpResponse r = tag_batch(Json::array({tag(first, 1, cost, cost_a), tag(first, 1, cost, cost_b),
                                                tag(first, 1, project, project_x), tag(second, 2, cost, cost_a)}));
  EXPECT_EQ(r.body, R"({"status":"tagged","count":4})");
  EXPECT_EQ(stored(), at(first, 1, cost_b) + " " + at(first, 1, project_x) + " " + at(second, 2, cost_a));
}

// Both reads sort by the dimension's sort_order and then by its code, which gives KP, PR, AA here.
// By code alone AA would come first.
TEST_F(AnalysisTags, TheTagsOfALineAndOfABooking) {
  // Three dimensions with sort_order 2, 0 and 0.
  const std::string place = dimension("AA", {{"name", "Locatie"}, {"sort_order", 2}});
  const std::string place_d = value(place, "D", {{"name", "Delft"}});
  // An inactive dimension and an archived value still appear on lines that carry them; neither
  // state hides existing tags.
  ok("/api/v1/analysis/dimensions/update?company_id=acme", {{"id", project}, {"active", false}});
  ok("/api/v1/analysis/values/update?company_id=acme", {{"id", project_x}, {"status", "archived"}});
  // Sent in a different order from the one expected below, so that the order of insertion cannot
  // produce the right answer by chance.
  tag_batch(Json::array({tag(first, 3, cost, cost_a), tag(first, 1, place, place_d), tag(first, 1, project, project_x),
                         tag(first, 1, cost, cost_b)}));

  EXPECT_EQ(get("/api/v1/analysis/lines?company_id=acme&transaction_id=" + std::to_string(first) + "&line_nr=1").body,
            R"({"items":[)"
            R"({"dimension_id":")" + cost + R"(","dimension_code":"KP","dimension_name":"Kostenplaats",)"
            R"("value_id":")" + cost_b + R"(","value_code":"B","value_name":"Afdeling B"},)"
            R"({"dimension_id":")" + project + R"(","dimension_code":"PR","dimension_name":"Project",)"
            R"("value_id":")" + project_x + R"(","value_code":"X","value_name":"Project X"},)"
            R"({"dimension_id":")" + place + R"(","dimension_code":"AA","dimension_name":"Locatie",)"
            R"("value_id":")" + place_d + R"(","value_code":"D","value_name":"Delft"}]})");

  // Names are read at the time of the request.
  ok("/api/v1/analysis/values/update?company_id=acme", {{"id", cost_a}, {"name", "Afdeling Alfa"}});
  // This read covers the whole booking: it sorts by line number first and adds line_nr and
  // dimension_icon to what the read of one line returns.
  EXPECT_EQ(get("/api/v1/analysis/lines/by-transaction?company_id=acme&transaction_id=" + std::to_string(first)).body,
            R"({"items":[)"
            R"({"line_nr":1,"dimension_id":")" + cost + R"(","dimension_code":"KP","dimension_name":"Kostenplaats",)"
            R"("dimension_icon":"🏢","value_id":")" + cost_b + R"(","value_code":"B","value_name":"Afdeling B"},)"
            R"({"line_nr":1,"dimension_id":")" + project + R"(","dimension_code":"PR","dimension_name":"Project",)"
            R"("dimension_icon":null,"value_id":")" + project_x + R"(","value_code":"X","value_name":"Project X"},)"
            R"({"line_nr":1,"dimension_id":")" + place + R"(","dimension_code":"AA","dimension_name":"Locatie",)"
            R"("dimension_icon":null,"value_id":")" + place_d + R"(","value_code":"D","value_name":"Delft"},)"
            R"({"line_nr":3,"dimension_id":")" + cost + R"(","dimension_code":"KP","dimension_name":"Kostenplaats",)"
            R"("dimension_icon":"🏢","value_id":")" + cost_a + R"(","value_code":"A","value_name":"Afdeling Alfa"}]})");

  // No tags, no booking, another company: an empty list. Unreadable queries never reach the handler.
  EXPECT_EQ(get("/api/v1/analysis/lines?company_id=acme&transaction_id=" + std::to_string(second) + "&line_nr=1").body,
            R"({"items":[]})");
  // Without company_id the request does not fall back on "acme", so the booking's tags stay out of
  // the reply.
  EXPECT_EQ(get("/api/v1/analysis/lines/by-transaction?transaction_id=" + std::to_string(first)).body,
            R"({"items":[]})");
  // The first target lacks line_nr, the second has a word where a number is needed.
  for (const char* target : {"/api/v1/analysis/lines?company_id=acme&transaction_id=1",
                             "/api/v1/analysis/lines/by-transaction?company_id=acme&transaction_id=een"}) {
    const HttpResponse r = get(target);
    EXPECT_EQ(r.status, 400) << target;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
  }
}

TEST_F(AnalysisTags, HowOftenAValueIsUsed) {
  tag_batch(Json::array({tag(first, 1, cost, cost_a), tag(first, 2, cost, cost_a), tag(second, 1, cost, cost_a),
                         tag(second, 2, cost, cost_b)}));
  // The same value id tagged in another company is not counted.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) VALUES ('default', 1, 'MEMO', 'Elders', 3, 2025, '2025-03-14')");
  // The ids of "acme" are used again under "default". Rows are therefore told apart by company and
  // id together, and a count by value id alone would come out one too high.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO analysis_dimensions (company_id, id, code, name) VALUES ('default', ?1, 'KP', 'K')",
                   cost);
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO analysis_values (company_id, id, dimension_id, code, name) VALUES ('default', ?1, ?2, "
                   "'A', 'A')",
                   cost_a, cost);
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transaction_line_analysis VALUES ('default', 1, 1, ?1, ?2)", cost, cost_a);

  struct Case {
    std::string query;
    std::string expected;
  };
  // Transactions are counted once, lines one by one: cost_a sits on two lines of the first booking
  // and one of the second, giving 2 and 3. An unknown value counts zero instead of being an error.
  // The last query names no company and finds the single row inserted under "default".
  const Case cases[] = {
      {"company_id=acme&value_id=" + cost_a, R"({"transactions":2,"lines":3})"},
      {"company_id=acme&value_id=" + cost_b, R"({"transactions":1,"lines":1})"},
      {"company_id=acme&value_id=" + project_x, R"({"transactions":0,"lines":0})"},
      {"company_id=acme&value_id=av_onbekend", R"({"transactions":0,"lines":0})"},
      {"value_id=" + cost_a, R"({"transactions":1,"lines":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(get("/api/v1/analysis/usage?" + c.query).body, c.expected) << c.query;
  const HttpResponse r = get("/api/v1/analysis/usage?company_id=acme");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
}

}  // namespace
}  // namespace brevanto::testing
