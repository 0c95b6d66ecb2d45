// The custom-report group over real HTTP on the hand-worked ledger of support/report_ledger.h:
// previews, saved reports under the owner and visibility rules, run with a date override,
// and the dashboard items.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fixtures.h"
#include "reports_fixture.h"
#include "support/report_ledger.h"

namespace brevanto::testing {
namespace {

// The tests send JSON bodies to the custom-report routes, as an administrator or as a clerk, and
// compare the replies with figures from the ledger that the fixture's constructor books. create()
// goes through ok(), which goes through call(), so a setup step that fails is reported together
// with its route and body. Most expectations compare dumped JSON text and therefore fix the order
// of the keys as well as the values. Configs start as copies of this smallest one, which has no
// filter, measure or sort, and each test adds what it needs.
const Json kByAccount = Json::parse(R"({"rows":{"type":"account"},"columns":{"type":"total"}})");

class CustomReportsApi : public Reports {
 protected:
  CustomReportsApi() {
    // The ledger and the memberships must be in place before any request. The clerk has to exist
    // before user_id() can find the id to link, and logs in last.
    fill_report_ledger(db.storage);
    add_user("clerk", "secret-2");
    link_company(db.storage, user_id("clerk"), "acme");
    join("admin", "acme", "Admin");
    join("clerk", "acme", "Boekhouder");
    clerk = with_session(login("clerk", "secret-2"));
  }

  // The query always names acme, so a company_id inside the body is a second statement of the
  // company. The refusal tests use this to make the two disagree.
  HttpResponse call(const std::string& route, const Json& body, const HeaderList& who) const {
    return post("/api/v1/custom-reports/" + route + "?company_id=acme", body, who);
  }
  // EXPECT is used because gtest's ASSERT macros need a function returning void. After a wrong
  // status the reply is still parsed and the test goes on.
  Json ok(const std::string& route, const Json& body, const HeaderList& who) const {
    const HttpResponse reply = call(route, body, who);
    EXPECT_EQ(reply.status, 200) << route << " " << body.dump() << ": " << reply.body;
    return body_of(reply);
  }
  std::string create(const Json& body, const HeaderList& who) const { return ok("create", body, who)["id"]; }
  // Unlike call(), this takes the whole target, so the caller has to put company_id in it.
  HttpResponse fetch(const std::string& target, const HeaderList& who) const {
    return client().get("/api/v1/custom-reports/" + target, who);
  }

  HeaderList clerk;
};

// Joins status and key, as in "404 error.not_found", so one comparison checks both. Without a key
// the text ends in the space after the status.
std::string key_of(const HttpResponse& reply) { return std::to_string(reply.status) + " " + body_of(reply).value("error_key", ""); }

TEST_F(CustomReportsApi, PreviewsTotalQuarterComparisonAndInsights) {
  Json config = kByAccount;
  config["filter"] = {{"date_range", {{"from", "2024-01-01"}, {"to", "2024-12-31"}}}};
  const Json total = ok("preview", {{"config", config}}, admin);
  // The year's 1050.00 is the sum of the quarters: 1500.00 in the first and -700.00 in the second,
  // as the run test below shows, leaving 250.00 for the second half.
  EXPECT_EQ(total["rows"][1].dump(), R"({"code":"1300","label":"Debiteuren","cells":["1050.00"]})");
  EXPECT_EQ(total["totals"].dump(), R"(["0.00"])");

  config["columns"] = {{"type", "period"}, {"granularity", "quarter"}};
  config["rows"] = {{"type", "journal"}};
  config["measure"] = "debit_total";
  const Json quarters = ok("preview", {{"config", config}, {"company_id", "acme"}}, admin);
  EXPECT_EQ(quarters["columns"].dump(), R"(["Q1 2024","Q2 2024","Q3 2024","Q4 2024"])");
  // Quarters without bookings keep their column and show 0.00, so a cell's index always matches
  // its column.
  EXPECT_EQ(quarters["rows"][1]["cells"].dump(), R"(["1500.00","0.00","0.00","250.00"])");

  const Json comparison = Json::parse(
      R"({"rows":{"type":"account"},"measure":"credit_total","columns":{"type":"comparison","current_year":2024,)"
      R"("previous_year":2023,"include_variance":true},"insights":{"enabled":true,"top_n":2}})");
  const Json cmp = ok("preview", {{"config", comparison}}, admin);
  // The cells are current, previous, difference and percentage. With 0.00 in the previous year
  // there is nothing to divide by, and the percentage cell then holds this 29-digit number.
  EXPECT_EQ(cmp["rows"][0].dump(),
            R"({"code":"8010","label":"8010","cells":["250.00","0.00","250.00","79228162514264337593543950335"]})");
  // 1500.00 - 1000.00 = 500.00, and 500.00 / 1000.00 gives 50.00 percent.
  EXPECT_EQ(cmp["rows"][3]["cells"].dump(), R"(["1500.00","1000.00","500.00","50.00"])");
  // top_n cuts the list: account 8010 also rose, by 250.00, but gets no insight.
  ASSERT_EQ(cmp["insights"].size(), 2u);
  // The fields keep two decimals and a point, while the Dutch sentence writes amounts with a comma
  // and shortens 50.00 to 50%.
  EXPECT_EQ(cmp["insights"][0].dump(),
            R"({"row_code":"8000","row_label":"Omzet","period_label":"jaar","current":"1500.00","previous":"1000.00",)"
            R"("delta":"500.00","pct":"50.00","sentence_nl":"Omzet is in jaar €500,00 (50%) hoger dan vorig jaar )"
            R"((nu €1500,00, was €1000,00).","direction":"increase"})");
  EXPECT_EQ(cmp["insights"][1]["direction"], "decrease");

  // Refusals: a check's key, the reader's 422, another company in the body.
  config["rows"] = {{"type", "account_group"}, {"level", 7}};
  EXPECT_EQ(key_of(call("preview", {{"config", config}}, admin)), "400 error.report.invalid_account_group_level");
  // Column 37 is the brace that closes config, the point where the reader knows columns is
  // missing: 10 characters up to config's value, 8 up to that of rows, 18 for that value, then the
  // brace. This reply is plain text, so key_of() is not used on it.
  const HttpResponse unread = call("preview", {{"config", {{"rows", kByAccount["rows"]}}}}, admin);
  EXPECT_EQ(unread.status, 422);
  EXPECT_EQ(unread.body, "Failed to deserialize the JSON body into the target type: config: missing field `columns` "
                         "at line 1 column 37");
  EXPECT_EQ(key_of(call("preview", {{"config", kByAccount}, {"company_id", "default"}}, admin)),
            "403 error.access_denied");
}

TEST_F(CustomReportsApi, SavedReportsBelongToTheirCaller) {
  // Only name and config: the defaults, and the caller as owner whatever the body says.
  const std::string mine = create({{"name", "  Mijn omzet "}, {"config", kByAccount}, {"owner_user_id", "u-admin"}}, clerk);
  // The prefix of 4 characters is followed by 32 more.
  EXPECT_EQ(mine.size(), 36u);
  EXPECT_EQ(mine.rfind("rep_", 0), 0u);
  Json got = body_of(fetch("get?company_id=acme&id=" + mine, clerk));
  EXPECT_EQ(got["name"], "Mijn omzet");
  EXPECT_EQ(got["report_type"], "ledger");
  EXPECT_EQ(got["visibility"], "private");
  EXPECT_EQ(got["chart_type"], "none");
  EXPECT_EQ(got["pinned_dashboard"], false);
  EXPECT_TRUE(got["description"].is_null());
  EXPECT_EQ(got["owner_user_id"], user_id("clerk"));
  // The config was sent without a sort, so the reply shows the default filled in.
  EXPECT_EQ(got["config"]["sort"].dump(), R"({"by":"label","direction":"asc"})");

  // The administrator's private report is hidden from the clerk; the shared one is read-only.
  const std::string secret = create({{"name", "Geheim"}, {"config", kByAccount}}, admin);
  const std::string shared = create({{"name", "Gedeeld"}, {"config", kByAccount}, {"visibility", "shared"},
                                     {"description", "Voor iedereen"}}, admin);
  const HttpResponse list = fetch("list?company_id=acme", clerk);
  ASSERT_EQ(list.status, 200) << list.body;
  std::set<std::string> listed;  // created within the same second: their order is not fixed
  // The items are copied into a named value first. Looping directly over body_of(list)["items"]
  // would refer into a temporary that is gone before the first step.
  const Json items = body_of(list)["items"];
  for (const Json& item : items) listed.insert(item["name"].get<std::string>());
  EXPECT_EQ(listed, (std::set<std::string>{"Gedeeld", "Mijn omzet"}));
  // A private report of somebody else answers exactly like an unknown id, so the clerk cannot tell
  // that it exists. The shared one is visible, and there the refusal is a 403.
  EXPECT_EQ(key_of(fetch("get?company_id=acme&id=" + secret, clerk)), "404 error.not_found");
  EXPECT_EQ(key_of(call("run", {{"id", secret}}, clerk)), "404 error.not_found");
  EXPECT_EQ(key_of(call("update", {{"id", shared}, {"name", "Overgenomen"}}, clerk)), "403 error.access_denied");
  EXPECT_EQ(key_of(call("delete", {{"id", shared}}, clerk)), "403 error.access_denied");
  // Reading the report back shows that neither refused call changed or removed it.
  EXPECT_EQ(body_of(fetch("get?company_id=acme&id=" + shared, admin))["name"], "Gedeeld");

  // Update: an unknown id is not found; description null clears it; the changed report lists first.
  EXPECT_EQ(key_of(call("update", {{"id", "rep_unknown"}, {"name", "x"}}, admin)), "404 error.not_found");
  EXPECT_EQ(ok("update", {{"id", shared}, {"description", nullptr}}, admin)["status"], "updated");
  got = body_of(fetch("get?company_id=acme&id=" + shared, admin));
  EXPECT_TRUE(got["description"].is_null());
  // A field absent from the update keeps its value; only an explicit null clears one.
  EXPECT_EQ(got["name"], "Gedeeld");
  EXPECT_EQ(body_of(fetch("list?company_id=acme", admin))["items"][0]["id"], shared);
  EXPECT_EQ(key_of(call("update", {{"id", shared}, {"chart_type", "pie"}}, admin)), "400 error.report.invalid_chart_type");
  EXPECT_EQ(key_of(call("create", {{"name", "Gedeeld"}, {"config", kByAccount}}, admin)), "409 error.already_exists");
  // The name is trimmed before the check, so blanks alone count as no name.
  EXPECT_EQ(key_of(call("create", {{"name", "   "}, {"config", kByAccount}}, admin)), "400 error.report.name_required");
  // This refusal must leave the report in place, or the delete after it would answer 404.
  EXPECT_EQ(key_of(call("delete", {{"id", secret}, {"company_id", "default"}}, admin)), "403 error.access_denied");
  EXPECT_EQ(ok("delete", {{"id", secret}}, admin)["status"], "deleted");
  EXPECT_EQ(key_of(call("delete", {{"id", secret}}, admin)), "404 error.not_found");
}

TEST_F(CustomReportsApi, RunWithADateOverride) {
  Json quarterly = kByAccount;
  quarterly["columns"] = {{"type", "period"}, {"granularity", "quarter"}};
  quarterly["filter"] = {{"date_range", {{"from", "2024-01-01"}, {"to", "2024-12-31"}}}};
  const std::string id = create({{"name", "Per kwartaal"}, {"config", quarterly}}, admin);
  EXPECT_EQ(ok("run", {{"id", id}}, admin)["columns"].size(), 4u);
  // Only date_to is replaced. The stored start of 2024-01-01 still holds, which leaves two of the
  // four quarters.
  const Json first_half = ok("run", {{"id", id}, {"date_to", "2024-06-30"}}, admin);
  EXPECT_EQ(first_half["columns"].dump(), R"(["Q1 2024","Q2 2024"])");
  EXPECT_EQ(first_half["rows"][0].dump(), R"({"code":"1300","label":"Debiteuren","cells":["1500.00","-700.00"]})");
  // An empty date is not treated as absent: it does not fall back to the stored start but is
  // refused.
  EXPECT_EQ(key_of(call("run", {{"id", id}, {"date_from", ""}}, admin)), "400 error.report.invalid_date_range");

  // A monthly report with only date_to far ahead: from 1970 on, more columns than the database allows.
  Json monthly = kByAccount;
  monthly["columns"] = {{"type", "period"}, {"granularity", "month"}};
  const std::string wide = create({{"name", "Per maand"}, {"config", monthly}}, admin);
  // January 1970 to December 2199 is 230 years, so 230 * 12 = 2760 month columns.
  const HttpResponse too_wide = call("run", {{"id", wide}, {"date_to", "2199-12-31"}}, admin);
  EXPECT_EQ(key_of(too_wide), "400 error.validation");
  EXPECT_EQ(body_of(too_wide)["error"].get<std::string>().rfind("query: ", 0), 0u) << too_wide.body;
}

TEST_F(CustomReportsApi, DashboardItemsCarryResultOrError) {
  Json pinned = {{"name", "Omzet"}, {"config", kByAccount}, {"pinned_dashboard", true}};
  const std::string good = create(pinned, admin);
  pinned["name"] = "Kapot";
  const std::string broken = create(pinned, admin);
  pinned["name"] = "Ongeldig";
  const std::string invalid = create(pinned, admin);
  const std::string loose = create({{"name", "Los"}, {"config", kByAccount}}, admin);
  create({{"name", "Privé"}, {"config", kByAccount}, {"pinned_dashboard", true}}, clerk);
  // Stored definitions that no longer read, or no longer pass the checks; distinct change times.
  const auto store = [&](const std::string& id, const std::string& config, const std::string& updated_at) {
    // Writing to the table directly passes by the checks of the create and update routes. The
    // fixed times, one second apart, settle the order of the items.
    storage::execute(*db.storage.acquire(), "UPDATE saved_reports SET config_json = ?1, updated_at = ?2 WHERE id = ?3",
                     config, updated_at, id);
  };
  store(good, kByAccount.dump(), "2026-01-01 00:00:01");
  store(broken, "{}", "2026-01-01 00:00:02");
  store(invalid, R"({"rows":{"type":"account"},"columns":{"type":"total"},"filter":{"date_range":{"from":"","to":"x"}}})",
        "2026-01-01 00:00:03");

  const Json items = body_of(fetch("dashboard?company_id=acme", admin))["items"];
  std::string seen;
  for (const Json& item : items) {
    seen += item["name"].get<std::string>() + (item.contains("result") ? "=result" : "") +
            (item.contains("error") ? "=error" : "") + ";";
  }
  // The latest change comes first, and an unusable report gets an error of its own without failing
  // the others. The unpinned report and the clerk's private one are absent.
  EXPECT_EQ(seen, "Ongeldig=error;Kapot=error;Omzet=result;");
  EXPECT_EQ(items[0]["error"], "error.report.invalid_date_range");
  // A definition that cannot be read gives the parser's message, while one that reads but fails a
  // check gives that check's key.
  EXPECT_EQ(items[1]["error"].get<std::string>().rfind("config JSON parse: ", 0), 0u);
  EXPECT_EQ(items[2]["result"]["columns"].dump(), R"(["Totaal"])");

  // The ids are answered in the order asked and a repeated id is answered twice, while blank and
  // unknown ones are skipped: five entries give three items. Reports asked for by id need not be
  // pinned.
  const Json named = body_of(fetch("dashboard-data?company_id=acme&ids=" + loose + ",%20," + good + ",nope," + loose, admin));
  ASSERT_EQ(named["items"].size(), 3u);
  EXPECT_EQ(named["items"][0], named["items"][2]);
  EXPECT_EQ(named["items"][1]["id"], good);
  EXPECT_EQ(body_of(fetch("dashboard-data?company_id=acme&ids=%20,,", admin)).dump(), R"({"items":[]})");
}

}  // namespace
}  // namespace brevanto::testing
