// Time entries over HTTP: adding with its checks in order, the list with its limit and user
// names, the summary per action, and deletion within the company.

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "fixtures.h"
#include "reports_fixture.h"
#include "storage/sqlite.h"

namespace brevanto::testing {
namespace {
namespace time_entries_test {

// Checks time entries by posting them over HTTP and comparing the list, the summary and the table
// with what went in. The fixture gives one administrator two companies, so that "beta" can show
// what must stay out of "acme", and adds a second user who comes in by API key. Entries normally
// go through add(), which fails the test on a refusal and returns the new id. Rows that would be
// slow or impossible to make that way, such as a thousand at once or one of an unknown user, are
// inserted with sql().
constexpr const char* kAcmeKey = "apikey-acme-time-0001";

// admin (Admin of every company) with a session, and an API key of "acme" whose user keeps the
// books there (time entries need "booking.review").
class TimeEntries : public Reports {
 protected:
  // The user "robot" has to exist before the calls after it, which look up its id. The key is tied
  // to that user and to "acme".
  TimeEntries() {
    for (const char* company : {"acme", "beta"}) join("admin", company, "Admin");
    add_user("robot", "secret-3");
    join("robot", "acme", "Boekhouder");
    link_company(db.storage, user_id("robot"), "acme");
    add_api_key(db.storage, "key-robot", kAcmeKey, user_id("robot"), "acme");
  }

  void sql(const std::string& text) const { db.storage.acquire()->exec(text); }
  // Adds an entry as admin; its id.
  std::int64_t add(const std::string& company, const std::string& action, int minutes, const std::string& date) const {
    const HttpResponse reply = post("/api/v1/time-entries",
                                    {{"company_id", company}, {"action", action}, {"minutes", minutes},
                                     {"entry_date", date}},
                                    admin);
    // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply)["id"].get<std::int64_t>();
  }
};

TEST_F(TimeEntries, AddingChecksTheActionThenTheMinutes) {
  struct Case {
    Json body;
    int status;
    std::string key;  // error_key, or "" for the body reader's plain refusal
  };
  // The first body has two faults, and the key shows which is checked first. 1441 is one minute
  // more than 24 * 60. Missing or wrongly typed minutes are stopped by the body reader. An empty
  // date is an error, not the same as an absent one, and a day that does not exist is told apart
  // from a year out of range.
  const Case cases[] = {
      {{{"action", "   "}, {"minutes", -5}}, 400, "error.time_entry.action_required"},  // the action first
      {{{"action", "intake"}, {"minutes", -1}}, 400, "error.time_entry.negative_minutes"},
      {{{"action", "intake"}, {"minutes", 1441}}, 400, "error.time_entry.over_24h"},
      {{{"minutes", 10}}, 422, ""},
      {{{"action", "intake"}, {"minutes", "10"}}, 422, ""},
      {{{"action", "intake"}, {"minutes", 1.5}}, 422, ""},
      {{{"action", "intake"}, {"minutes", 10}, {"entry_date", ""}}, 422, "error.date.invalid"},
      {{{"action", "intake"}, {"minutes", 10}, {"entry_date", "2026-02-30"}}, 422, "error.date.invalid"},
      {{{"action", "intake"}, {"minutes", 10}, {"entry_date", "+10000-01-01"}}, 422, "error.date.out_of_range"},
  };
  for (const Case& c : cases) {
    Json body = c.body;
    body["company_id"] = "acme";
    const HttpResponse reply = post("/api/v1/time-entries", body, admin);
    EXPECT_EQ(reply.status, c.status) << body.dump() << ": " << reply.body;
    if (!c.key.empty()) {
      EXPECT_EQ(body_of(reply)["error_key"], c.key) << body.dump();
    }
  }
  // None of the refused bodies left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);

  // The edges are accepted; the action is trimmed, an absent date is today's, a date is written
  // "%Y-%m-%d", a note kept as sent.
  HttpResponse reply = post("/api/v1/time-entries",
                            {{"company_id", "acme"}, {"action", "  intake  "}, {"minutes", 1440}, {"note", ""}}, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string today = core::today_local().to_string();
  const std::int64_t id = body_of(reply)["id"].get<std::int64_t>();
  // The raw text is compared, so the order of the fields counts, and the action must come back
  // trimmed.
  EXPECT_EQ(reply.body, R"({"status":"created","id":)" + std::to_string(id) +
                            R"(,"company_id":"acme","action":"intake","minutes":1440,"entry_date":")" + today +
                            R"("})");
  // Zero minutes is the lower edge. The date is sent without leading zeros and must be stored as
  // 2026-01-05, the form in which dates sort correctly as text.
  reply = post("/api/v1/time-entries", {{"action", "overig"}, {"minutes", 0}, {"entry_date", "2026-1-5"}}, admin);
  EXPECT_EQ(body_of(reply)["company_id"], "default");  // no company in the body: "default"
  // quote() shows an empty note as '' and an absent one as NULL. It is also needed for the second
  // row to appear at all: joining text to NULL gives NULL, and group_concat skips NULLs. The inner
  // query sorts by id to put the rows in the order they were added.
  EXPECT_EQ(text("SELECT group_concat(company_id || '|' || action || '|' || minutes || '|' || quote(note) || '|' || "
                 "entry_date || '|' || user_id, ', ') FROM (SELECT * FROM time_entries ORDER BY id)"),
            "acme|intake|1440|''|" + today + "|" + user_id("admin") + ", default|overig|0|NULL|2026-01-05|" +
                user_id("admin"));
}

TEST_F(TimeEntries, TheListIsNewestFirstWithinItsLimit) {
  // The recursive query counts from 1 to 1001 and inserts one entry of one minute for each number,
  // enough to go past the largest limit on its own.
  sql("INSERT INTO time_entries (company_id, action, minutes, entry_date) SELECT 'acme', 'boekingen', 1, "
      "'2023-01-01' FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "SELECT i FROM n)");
  // Thirty minutes against one for the others, so a total tells whether this entry is in it.
  const std::int64_t newest = add("acme", "controle", 30, "2024-02-01");
  struct Case {
    std::string query;
    std::size_t items;
    int total_minutes;
  };
  // The total covers the entries shown, not all that match: by default 100 entries, one of 30
  // minutes and 99 of one, so 129. A limit below 1 is raised to 1 and one above 1000 is lowered to
  // 1000, which gives 30 + 999.
  const Case cases[] = {
      {"", 100, 30 + 99},
      {"&limit=0", 1, 30},
      {"&limit=-4", 1, 30},
      {"&limit=2", 2, 31},
      {"&limit=5000", 1000, 30 + 999},
      {"&action=controle", 1, 30},
      {"&from=2024-01-01&to=2024-12-31", 1, 30},
  };
  for (const Case& c : cases) {
    const Json list = get_json("/api/v1/time-entries?company_id=acme" + c.query);
    EXPECT_EQ(list["items"].size(), c.items) << c.query;
    EXPECT_EQ(list["total_minutes"], c.total_minutes) << c.query;
    // The entry with the latest date leads in each case, so a limit cuts off the oldest ones.
    EXPECT_EQ(list["items"][0]["id"], newest) << c.query;
  }
  // A limit that is not a number is refused, whereas a number out of range is adjusted.
  EXPECT_EQ(get("/api/v1/time-entries?company_id=acme&limit=ten").status, 400);
  const Json list = get_json("/api/v1/time-entries?company_id=acme&limit=1");
  EXPECT_EQ(list["company_id"], "acme");
  EXPECT_EQ(list["recommended_actions"].dump(),
            R"(["intake","boekingen","controle","btw_aangifte","jaarrekening","klantgesprek","overig"])");
}

TEST_F(TimeEntries, EntriesShowWhoAddedThem) {
  // The three entries are dated 3, 2 and 1 January, which fixes their order in the list: by key,
  // by admin, by the unknown user.
  const Json by_key = {{"company_id", "acme"}, {"action", "intake"}, {"minutes", 5}, {"entry_date", "2024-01-03"}};
  HttpResponse reply = post("/api/v1/time-entries?company_id=acme", by_key, with_key(kAcmeKey));
  ASSERT_EQ(reply.status, 200) << reply.body;
  add("acme", "controle", 10, "2024-01-02");
  // The display name is set after the entry was added and still appears, so the list looks it up
  // when read instead of keeping it with the entry.
  sql("UPDATE users SET display_name = 'Anna Admin' WHERE id = '" + user_id("admin") + "'");
  sql("INSERT INTO time_entries (company_id, user_id, action, minutes, entry_date) VALUES "
      "('acme', 'u-gone', 'overig', 1, '2024-01-01')");
  const Json list = get_json("/api/v1/time-entries?company_id=acme");
  std::string shown;
  for (const Json& item : list["items"]) {
    shown += item["user_id"].dump() + "/" + item["user_name"].dump() + " ";
  }
  // An entry made with an API key has no user, although the key belongs to one. A user id that is
  // not found stands in for its own name. dump() puts quotes round text, which keeps a real null
  // apart from the word.
  EXPECT_EQ(shown, "null/null \"" + user_id("admin") + "\"/\"Anna Admin\" \"u-gone\"/\"u-gone\" ");
}

TEST_F(TimeEntries, TheSummaryAddsUpEveryEntryOfThePeriodPerAction) {
  // March 2024: intake 60 + 45, controle 30 + 30 + 20; one entry on each side of the month.
  add("acme", "intake", 60, "2024-03-01");
  // The entries are added out of date order, with intake on the first and last day of March, so
  // both ends of the period must be included.
  add("acme", "controle", 30, "2024-03-05");
  add("acme", "intake", 45, "2024-03-31");
  add("acme", "controle", 30, "2024-03-12");
  add("acme", "controle", 20, "2024-03-20");
  add("acme", "overig", 15, "2024-02-29");
  add("acme", "overig", 15, "2024-04-01");
  add("beta", "intake", 999, "2024-03-10");
  // Intake gives 60 + 45 = 105, controle 30 + 30 + 20 = 80, together 185; beta's 999 would stand
  // out at once. The action and limit in the query have no effect here. Intake comes first
  // although controle has more entries and sorts earlier by name.
  EXPECT_EQ(get_json("/api/v1/time-entries/summary?company_id=acme&from=2024-03-01&to=2024-03-31&action=x&limit=1")
                .dump(),
            R"({"company_id":"acme","from":"2024-03-01","to":"2024-03-31","total_minutes":185,"by_action":[)"
            R"({"action":"intake","minutes":105,"entries":2},{"action":"controle","minutes":80,"entries":3}]})");
  // The list of the same month stops at its limit; the summary does not.
  EXPECT_EQ(get_json("/api/v1/time-entries?company_id=acme&from=2024-03-01&to=2024-03-31&limit=2")["total_minutes"],
            45 + 20);
  // A company without entries, asked without a period, gets nulls, a zero and an empty array.
  EXPECT_EQ(get_json("/api/v1/time-entries/summary?company_id=default").dump(),
            R"({"company_id":"default","from":null,"to":null,"total_minutes":0,"by_action":[]})");
}

TEST_F(TimeEntries, DeletingStaysWithinTheCompany) {
  const std::int64_t acme = add("acme", "intake", 10, "2024-01-01");
  const std::int64_t beta = add("beta", "intake", 10, "2024-01-01");
  const std::string target = "/api/v1/time-entries/" + std::to_string(acme) + "?company_id=acme";
  HttpResponse reply = client().send("DELETE", target, admin);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"deleted","id":)" + std::to_string(acme) + "}");
  // The same request again finds nothing, so a repeated delete is answered with 404.
  reply = client().send("DELETE", target, admin);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(body_of(reply)["error_key"], "error.not_found");
  // The admin may use "beta" too, so this refusal comes from the company in the request, not from
  // missing rights.
  reply = client().send("DELETE", "/api/v1/time-entries/" + std::to_string(beta) + "?company_id=acme", admin);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE company_id = 'beta'"), 1);
  // An id that is not a number is a bad request, not an entry that was not found.
  EXPECT_EQ(client().send("DELETE", "/api/v1/time-entries/abc?company_id=acme", admin).status, 400);
}

}  // namespace time_entries_test
}  // namespace
}  // namespace brevanto::testing
