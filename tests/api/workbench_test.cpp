// The accountant's workbench over HTTP: one workflow status for many companies with the
// reasons of those left unchanged, and the annual reports of many companies as one ZIP
// archive (read back with libzip, each PDF through pdftotext) with its summary.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "api/api_router.h"
#include "api/routes/workbench/routes.h"
#include "companies_stack.h"
#include "core/clock.h"
#include "core/error.h"
#include "fixtures.h"
#include "new_company.h"
#include "storage/pool.h"
#include "storage/sqlite.h"
#include "support/pdf_text.h"
#include "support/zip_reader.h"

namespace brevanto::testing {
namespace {
namespace workbench_test {

using namespace std::chrono_literals;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kScenario = "acme__scn_x";

// The entries of an archive, name and content, in their order.
Entries unzip(const std::string& bytes) {
  Entries entries;
  for (ZipEntry& entry : read_zip(bytes)) entries.emplace_back(std::move(entry.name), std::move(entry.content));
  return entries;
}

// Companies "default", "acme", "beta" and the scenario of "acme"; bea (Boekhouder of "acme"
// and "beta", linked to both) is linked to the scenario too, so that its refusal is its own.
class Workbench : public CompaniesStack {
 protected:
  Workbench() {
    add_company(kScenario, "Acme BV \u2014 Plan", true);
    link_company(db.storage, "bea", kScenario);
    join_group(db.storage, "bea", "beta", "Boekhouder");
  }

  HttpResponse workflow(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/workbench/bulk-workflow?company_id=acme", body, headers);
  }
  HttpResponse reports(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/workbench/bulk-jaarrekening?company_id=acme", body, headers);
  }
  // "status|at|by|note" of the company.
  std::string workflow_of(const std::string& company) const {
    return text(
               "SELECT workflow_status || '|' || IFNULL(workflow_status_at, 'NULL') || '|' || "
               "IFNULL(workflow_status_by, 'NULL') || '|' || IFNULL(workflow_note, 'NULL') FROM companies "
               "WHERE id = '" +
               company + "'")
        .value_or("none");
  }
  // Serves the API with the workbench's reports made by render.
  void serve_reports_with(workbench::RenderAnnualReport render) {
    server.reset();
    router.reset();
    std::vector<api::Mount> mounts = api::api_route_groups();
    for (api::Mount& mount : mounts) {
      if (mount.prefix == "/api/v1/workbench") mount.group = api::workbench_router(std::move(render));
    }
    api::AppState app{db.storage, limiter, feature_limiter, nullptr, core::now(), false, ""};
    router = std::make_unique<api::Router>(
        api::build_api_router(std::move(app), mounts, api::parse_cors_origins(std::nullopt)));
    api::Router* served = router.get();
    server = std::make_unique<TestServer>(
        [served](api::Request& request) { return served->handle(request).value_or(api::Reply::empty(404)); });
  }
  // The audit rows of the handlers under "system", after the layer's rows are written.
  std::vector<std::string> system_rows() {
    server.reset();
    router.reset();
    start();
    std::vector<std::string> rows;
    for (const std::string& row : handler_audit_rows()) {
      if (row.starts_with("system|bulk_")) rows.push_back(row);
    }
    return rows;
  }

  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year(2025) / 2 / 1)) + 9h};
};

TEST_F(Workbench, BulkWorkflowChangesEachAdmittedCompanyAndSaysWhyNotTheOthers) {
  workflow({{"company_ids", {"beta"}}, {"status", "intake"}, {"note", "oud"}}, as("bea"));
  HttpResponse reply = workflow({{"company_ids", {"acme", "default", kScenario, "beta", "acme"}},
                                 {"status", "in_progress"},
                                 {"note", "Jaarwerk 2024"}},
                                as("bea"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"applied","updated":3,"failed":[)"
                        R"({"company_id":"default","error_key":"error.access_denied.company"},)"
                        R"({"company_id":"acme__scn_x","error_key":"error.workbench.scenario_excluded"}],)"
                        R"("new_status":"in_progress"})");
  EXPECT_EQ(workflow_of("acme"), "in_progress|2025-02-01T09:00:00+00:00|bea|Jaarwerk 2024");
  EXPECT_EQ(workflow_of("beta"), "in_progress|2025-02-01T09:00:00+00:00|bea|Jaarwerk 2024");
  EXPECT_EQ(workflow_of("default"), "active|NULL|NULL|NULL");
  EXPECT_EQ(workflow_of(kScenario), "active|NULL|NULL|NULL");

  // An administrator: an unknown id is not found; without a note the old one is cleared. A
  // client may not set the accountant's status.
  reply = workflow({{"company_ids", {"nope", "acme"}}, {"status", "closed"}});
  EXPECT_EQ(reply.body, R"({"status":"applied","updated":1,"failed":[)"
                        R"({"company_id":"nope","error_key":"error.company.not_found"}],"new_status":"closed"})");
  EXPECT_EQ(workflow_of("acme"), "closed|2025-02-01T09:00:00+00:00|boss|NULL");
  reply = workflow({{"company_ids", {"acme"}}, {"status", "approved"}}, as("kees"));
  EXPECT_EQ(body_of(reply)["failed"][0]["error_key"], "error.permission_denied") << reply.body;

  // A key acts for its own company only, and as nobody.
  reply = workflow({{"company_ids", {"acme", "beta"}}, {"status", "submitted"}}, kAcmeKey);
  EXPECT_EQ(reply.body,
            R"({"status":"applied","updated":1,"failed":[)"
            R"({"company_id":"beta","error_key":"error.access_denied.company"}],"new_status":"submitted"})");
  EXPECT_EQ(workflow_of("acme"), "submitted|2025-02-01T09:00:00+00:00|NULL|NULL");
  EXPECT_EQ(workflow_of("beta"), "in_progress|2025-02-01T09:00:00+00:00|bea|Jaarwerk 2024");

  EXPECT_EQ(system_rows(),
            (std::vector<std::string>{"system|bulk_workflow_status|1|status=intake count=1 failed=0",
                                      "system|bulk_workflow_status|3|status=in_progress count=3 failed=2",
                                      "system|bulk_workflow_status|1|status=closed count=1 failed=1",
                                      "system|bulk_workflow_status|0|status=approved count=0 failed=1",
                                      "system|bulk_workflow_status|1|status=submitted count=1 failed=1"}));
}

// acc is the accountant of client companies made at run time and of nothing else: in no group
// of "default" and not linked to it, and only a client ("Klant") of klant-c.
class WorkbenchOfClients : public Workbench {
 protected:
  WorkbenchOfClients() {
    for (const char* id : {"klant-a", "klant-b", "klant-c"}) {
      create_company_as_boss(client(), id, std::string("Klant ") + id);
    }
    testing::add_user(db.storage, "acc");
    add_session(db.storage, "s-acc", "acc");
    for (const char* id : {"klant-a", "klant-b", "klant-c"}) link_company(db.storage, "acc", id);
    join_group(db.storage, "acc", "klant-a", "Boekhouder");
    join_group(db.storage, "acc", "klant-b", "Boekhouder");
    join_group(db.storage, "acc", "klant-c", "Klant");
  }
  HttpResponse post(const std::string& route, const Json& body) const {
    return send("POST", "/api/v1/workbench/" + route, body, as("acc"));
  }
};

TEST_F(WorkbenchOfClients, TheAccountantWorksOnTheClientsWithoutDefault) {
  HttpResponse reply = post("bulk-workflow", {{"company_ids", {"klant-a", "klant-b"}}, {"status", "in_progress"}});
  EXPECT_EQ(reply.body, R"({"status":"applied","updated":2,"failed":[],"new_status":"in_progress"})");
  EXPECT_EQ(workflow_of("klant-a"), "in_progress|2025-02-01T09:00:00+00:00|acc|NULL");
  EXPECT_EQ(workflow_of("klant-b"), "in_progress|2025-02-01T09:00:00+00:00|acc|NULL");

  reply = post("bulk-jaarrekening", {{"company_ids", {"klant-a", "acme"}}, {"fiscal_year", 2024}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Entries entries = unzip(reply.body);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "jaarrekening-2024-klant-a.pdf");
  EXPECT_EQ(Json::parse(entries[1].second)["items"][1].dump(),
            R"({"company_id":"acme","status":"failed","reason":"Access denied: error.access_denied.company"})");

  // A key reaches what its user may reach now: the accountant's key of klant-a, once the
  // accountant has left klant-a, reaches it no more.
  add_api_key(db.storage, "k-acc", "apikey-acc-klant-a-0001", "acc", "klant-a");
  const auto reports_by_key = [&] {
    const HttpResponse by_key =
        send("POST", "/api/v1/workbench/bulk-jaarrekening", {{"company_ids", {"klant-a"}}, {"fiscal_year", 2024}},
             {{"Authorization", "Bearer apikey-acc-klant-a-0001"}});
    EXPECT_EQ(by_key.status, 200) << by_key.body;
    return by_key.status == 200 ? unzip(by_key.body) : Entries{};
  };
  EXPECT_EQ(reports_by_key().front().first, "jaarrekening-2024-klant-a.pdf");
  db.storage.acquire()->exec(
      "DELETE FROM user_groups WHERE user_id = 'acc' AND company_id = 'klant-a'; "
      "DELETE FROM user_companies WHERE user_id = 'acc' AND company_id = 'klant-a'");
  const Entries after = reports_by_key();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(Json::parse(after[0].second)["items"][0].dump(),
            R"({"company_id":"klant-a","status":"failed","reason":"Access denied: error.access_denied.company"})");
}

// The companies the accountant may not use or change are reported and the others changed; a
// statement that fails half-way leaves every company as it was.
TEST_F(WorkbenchOfClients, TheStatusChangesInAllAdmittedCompaniesOrInNone) {
  HttpResponse reply =
      post("bulk-workflow", {{"company_ids", {"klant-a", "acme", "klant-c", "klant-b"}}, {"status", "approved"}});
  EXPECT_EQ(reply.body, R"({"status":"applied","updated":2,"failed":[)"
                        R"({"company_id":"acme","error_key":"error.access_denied.company"},)"
                        R"({"company_id":"klant-c","error_key":"error.permission_denied"}],"new_status":"approved"})");
  const std::string approved = "approved|2025-02-01T09:00:00+00:00|acc|NULL";
  EXPECT_EQ(workflow_of("klant-a"), approved);
  EXPECT_EQ(workflow_of("klant-b"), approved);
  for (const char* company : {"klant-c", "acme"}) EXPECT_EQ(workflow_of(company), "active|NULL|NULL|NULL") << company;

  storage::execute(
      *db.storage.acquire(),
      "CREATE TRIGGER refuse_klant_b BEFORE UPDATE OF workflow_status ON companies WHEN NEW.id = 'klant-b' "
      "BEGIN SELECT RAISE(ABORT, 'schijf vol'); END");
  EXPECT_EQ(post("bulk-workflow", {{"company_ids", {"klant-a", "klant-b"}}, {"status", "closed"}}).status, 500);
  EXPECT_EQ(workflow_of("klant-a"), approved);
  EXPECT_EQ(workflow_of("klant-b"), approved);
  EXPECT_EQ(system_rows().size(), 1u);
}

// Unknown ids are confirmed as unknown once per request, and while another writer holds the
// write lock: the check runs before the request's own write.
TEST_F(WorkbenchOfClients, UnknownIdsAreConfirmedOnceOutsideTheWrite) {
  std::vector<std::string> ids{"klant-a"};
  for (int i = 0; i < 200; ++i) ids.push_back("weg-" + std::to_string(i));
  const struct {
    std::vector<std::string> ids;
    std::uint64_t checks;
    std::size_t failed;
  } cases[] = {{{"klant-a", "klant-b"}, 0, 0}, {ids, 1, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids.size());
    const std::uint64_t before = storage::Connection::company_miss_checks();
    std::optional<storage::DbTransaction> held(db.storage.begin());
    HttpResponse reply;
    std::thread request([&] { reply = workflow({{"company_ids", c.ids}, {"status", "intake"}}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Past its check, the request waits in line for the write lock.
    while ((storage::Connection::company_miss_checks() - before < c.checks ||
            db.storage.pool().writer_gate().waiting() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(storage::Connection::company_miss_checks() - before, c.checks);
    held->commit();
    held.reset();
    request.join();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(storage::Connection::company_miss_checks() - before, c.checks);
    EXPECT_EQ(body_of(reply)["failed"].size(), c.failed);
    EXPECT_EQ(body_of(reply)["updated"], c.ids.size() - c.failed);
  }
  EXPECT_EQ(workflow_of("klant-a"), "intake|2025-02-01T09:00:00+00:00|boss|NULL");
}

TEST_F(Workbench, BulkWorkflowRefusalsChangeNothing) {
  struct Case {
    Json body;
    int status;
    std::string key;  // error_key, or the start of the body reader's plain refusal
  };
  const std::vector<Case> cases = {
      {{{"company_ids", Json::array()}, {"status", "bogus"}}, 400, "error.workbench.no_clients_selected"},
      {{{"company_ids", {"acme"}}, {"status", "Closed"}}, 400, "error.workflow.invalid_status"},
      {{{"company_ids", {"acme"}}, {"status", " closed"}}, 400, "error.workflow.invalid_status"},
      {{{"company_ids", {"acme"}}}, 422, "Failed to deserialize the JSON body"},
      {{{"company_ids", "acme"}, {"status", "closed"}}, 422, "Failed to deserialize the JSON body"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = workflow(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.dump() << ": " << reply.body;
    const Json body = body_of(reply);
    EXPECT_EQ(body.is_object() ? body.value("error_key", "") : reply.body.substr(0, c.key.size()), c.key)
        << c.body.dump();
  }
  EXPECT_EQ(body_of(workflow(cases[1].body))["error_params"].dump(), R"({"status":"Closed"})");
  EXPECT_EQ(workflow_of("acme"), "active|NULL|NULL|NULL");
  EXPECT_TRUE(system_rows().empty());
}

TEST_F(Workbench, BulkAnnualReportsZipEachReportWithItsSummary) {
  HttpResponse reply = reports({{"company_ids", {"acme", "beta", "default"}}, {"fiscal_year", 2024}}, as("bea"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/zip");
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"jaarrekeningen-2024.zip\"");
  Entries entries = unzip(reply.body);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "jaarrekening-2024-acme.pdf");
  EXPECT_EQ(entries[1].first, "jaarrekening-2024-beta.pdf");
  EXPECT_EQ(entries[2].first, "_summary.json");
  for (const auto& [index, name] : {std::pair{0, "Acme BV"}, std::pair{1, "Beta BV"}}) {
    const auto pages = read_pdf_pages(entries[index].second, db.dir.path());
    ASSERT_FALSE(pages.empty());
    bool named = false;
    for (const TextRun& run : pages[0]) named = named || run.text == name;
    EXPECT_TRUE(named) << name << " on the cover of " << entries[index].first;
  }
  const Json summary = Json::parse(entries[2].second);
  EXPECT_EQ(
      summary.dump(),
      R"({"fiscal_year":2024,"generated_at":"2025-02-01T09:00:00+00:00","items":[)"
      R"({"company_id":"acme","status":"included","filename":"jaarrekening-2024-acme.pdf","bytes":)" +
          std::to_string(entries[0].second.size()) +
          R"(},{"company_id":"beta","status":"included","filename":"jaarrekening-2024-beta.pdf","bytes":)" +
          std::to_string(entries[1].second.size()) +
          R"(},{"company_id":"default","status":"failed","reason":"Access denied: error.access_denied.company"}]})");
  EXPECT_EQ(entries[2].second.substr(0, 21), "{\n  \"fiscal_year\": 20") << "written indented";

  // Scenarios and unknown ids are skipped; a repeated id is refused by the archive.
  reply = reports(
      {{"company_ids", {kScenario, "nope", "acme", "acme"}}, {"fiscal_year", 2024}, {"post_result_destination", true}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  entries = unzip(reply.body);
  ASSERT_EQ(entries.size(), 2u);
  const Json items = Json::parse(entries[1].second)["items"];
  EXPECT_EQ(items[0].dump(), R"({"company_id":"acme__scn_x","status":"skipped","reason":"scenario"})");
  EXPECT_EQ(items[1].dump(), R"({"company_id":"nope","status":"skipped","reason":"not_found"})");
  EXPECT_EQ(items[2]["status"], "included");
  EXPECT_EQ(items[3]["status"], "failed");
  EXPECT_TRUE(items[3]["reason"].get<std::string>().starts_with("zip-entry: ")) << items[3].dump();

  // Fifty at most; at least one; a year is required.
  Json fifty = Json::array();
  for (int i = 0; i < 50; ++i) fifty.push_back("nope-" + std::to_string(i));
  EXPECT_EQ(reports({{"company_ids", fifty}, {"fiscal_year", 2024}}).status, 200);
  fifty.push_back("nope-50");
  EXPECT_EQ(body_of(reports({{"company_ids", fifty}, {"fiscal_year", 2024}}))["error_key"],
            "error.workbench.bulk_limit_exceeded");
  EXPECT_EQ(body_of(reports({{"company_ids", Json::array()}, {"fiscal_year", 2024}}))["error_key"],
            "error.workbench.no_clients_selected");
  EXPECT_EQ(reports({{"company_ids", {"acme"}}}).status, 422);

  EXPECT_EQ(system_rows(), (std::vector<std::string>{"system|bulk_jaarrekening|2024|year=2024 count=3",
                                                     "system|bulk_jaarrekening|2024|year=2024 count=4",
                                                     "system|bulk_jaarrekening|2024|year=2024 count=50"}));
}

TEST_F(Workbench, BulkAnnualReportsNameTheWritersFailureAndCleanEntryNames) {
  add_company("a/b:c", "Slash BV");
  std::vector<std::string> rendered;
  serve_reports_with([&rendered](const storage::SqliteStorage&, const std::string& company, std::int32_t year,
                                 bool post_result, bool exclude_result) {
    rendered.push_back(company + "/" + std::to_string(year) + "/" + (post_result ? "1" : "0") +
                       (exclude_result ? "1" : "0"));
    if (company == "beta") throw core::DomainError::storage("schijf vol");
    return annual_report::AnnualReportPdf{"%PDF-1.4 " + company,
                                          "jaarrekening-" + std::to_string(year) + "-" + company + ".pdf"};
  });
  const HttpResponse reply =
      reports({{"company_ids", {"a/b:c", "beta", kScenario}}, {"fiscal_year", -1}, {"exclude_result_accounts", true}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"jaarrekeningen--1.zip\"");
  const Entries entries = unzip(reply.body);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"jaarrekening--1-a_b_c.pdf", "%PDF-1.4 a/b:c"}));
  const Json items = Json::parse(entries[1].second)["items"];
  EXPECT_EQ(items.dump(),
            R"([{"company_id":"a/b:c","status":"included","filename":"jaarrekening--1-a_b_c.pdf","bytes":14},)"
            R"({"company_id":"beta","status":"failed","reason":"Storage error: schijf vol"},)"
            R"({"company_id":"acme__scn_x","status":"skipped","reason":"scenario"}])");
  EXPECT_EQ(rendered, (std::vector<std::string>{"a/b:c/-1/01", "beta/-1/01"})) << "none for the scenario";
}

}  // namespace workbench_test
}  // namespace
}  // namespace brevanto::testing
