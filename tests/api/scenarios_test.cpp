// What-if scenarios over HTTP: the copy of the fifteen tables, all or nothing, in batches that
// let other writers in between and a scenario hidden until its last batch, the list, the
// comparison with the parent before and after a booking in the scenario, and the removal of
// everything the scenario owns, also of a copy cut off by the end of the server.

#include "scenarios/scenarios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "access/catalogue.h"
#include "companies_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "storage/sqlite.h"
#include "support/company_rows.h"
#include "support/writer_turns.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

std::int64_t files_in(const std::filesystem::path& folder) {
  std::int64_t n = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

using namespace std::chrono_literals;

// 31 January 2025, 14:25:01 UTC.
core::Timestamp creation_moment() {
  return core::Timestamp(std::chrono::sys_days(std::chrono::year(2025) / 1 / 31)) + 14h + 25min + 1s;
}

constexpr const char* kScenario = "acme__scn_20250131_142501";

// Company "acme" with rows in every copied table (one booking: 1100 debit 1200.50 against
// revenue 8000) and in three tables that are not copied.
class Scenarios : public CompaniesStack {
 protected:
  Scenarios() {
    add_accounts({"1100", "4000", "8000"});
    set_setting("acme", "company_kvk", "12345678");
    db.storage.acquire()->exec(
        "INSERT OR IGNORE INTO fiscal_years (company_id, year, start_date, end_date) VALUES "
        "('acme', 2025, '2025-01-01', '2025-12-31');"
        "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
        "end_date, status) VALUES ('acme', 2025, 1, 'Januari', '2025-01-01', '2025-01-31', 'Open');"
        "INSERT INTO vat_codes (company_id, id, description) VALUES ('acme', 'H', 'Hoog');"
        "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES ('acme', '1a', '8000');"
        "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant A'), ('acme', 'R2', 'Klant B');"
        "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('acme', 'R1', 'NL01');"
        "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', 2025, '4000', 1, "
        "'10');"
        "INSERT INTO annual_report_texts (company_id, key, value) VALUES ('acme', 'intro', 'Tekst');"
        "INSERT INTO margin_period_totals (company_id, fiscal_year, period_number) VALUES ('acme', 2025, 1);"
        "INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES ('acme', 'invoice', 41);"
        "INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data) VALUES "
        "('d-acme', 'acme', 'bon.pdf', 'application/pdf', 1, x'25');"
        "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) VALUES "
        "('acme', '2025-01-02', '5', 'Debit', 'h1');"
        "INSERT INTO time_entries (company_id, action, minutes, entry_date) VALUES ('acme', 'intake', 5, "
        "'2025-01-02');");
    book_created(booking("2025-01-10", {{"1100", "Debit", "1200.50"}, {"8000", "Credit", "1200.50"}}));
  }

  HttpResponse create(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/scenarios", body, headers);
  }
  // Creates the scenario of "acme" at the fixed moment; its reply.
  Json created(const std::string& label = "  Lening  ") {
    const core::FixedClock clock(creation_moment());
    const HttpResponse reply = create({{"company_id", "acme"}, {"label", label}, {"note", ""}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // boss in the scenario's group "Admin", as in the parent (whether or not the creation made him
  // so), to work in the scenario itself.
  void boss_works_in(const std::string& scenario) const {
    access::seed_permissions(db.storage);
    storage::execute(*db.storage.acquire(),
                     "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT ?1, 'boss', id "
                     "FROM groups WHERE company_id = ?1 AND name = 'Admin' AND is_system = 1",
                     scenario);
  }
  // Restarts the server; the old router's audit writer writes what it has queued first.
  void flush_audit_rows() {
    server.reset();
    router.reset();
    start();
  }
  std::int64_t rows_in(const std::string& table, const std::string& company) const {
    return count("SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = '" + company + "'");
  }
  std::map<std::string, std::int64_t> rows_everywhere(const std::string& company) const {
    return testing::company_rows_everywhere(db.storage, company);
  }
};

TEST_F(Scenarios, CreationCopiesTheFifteenTablesAndNothingElse) {
  const Json reply = created();
  EXPECT_EQ(reply["status"], "created");
  EXPECT_EQ(reply["scenario_id"], kScenario);
  EXPECT_EQ(reply["name"], "Acme BV \u2014 Lening");
  EXPECT_EQ(reply["parent_company_id"], "acme");
  EXPECT_EQ(reply["label"], "Lening");
  ASSERT_EQ(reply["rows_copied"].size(), scenarios::SCENARIO_TABLES.size());

  std::string details;
  for (const std::string_view name : scenarios::SCENARIO_TABLES) {
    const std::string table(name);
    const std::int64_t parent_rows = rows_in(table, "acme");
    EXPECT_GT(parent_rows, 0) << table << ": the fixture fills every copied table";
    EXPECT_EQ(rows_in(table, kScenario), parent_rows) << table;
    EXPECT_EQ(reply["rows_copied"][table], parent_rows) << table;
    details += (details.empty() ? "" : ", ") + ("\"" + table + ":" + std::to_string(parent_rows) + "\"");
  }
  // The company's groups and people come with its creation (companies_usable_test.cpp).
  const std::set<std::string> people = {"groups", "group_permissions", "user_groups", "user_companies"};
  // The account and report totals and the booking and review counts are not copied: the
  // database keeps them from the copied lines and bookings.
  const std::set<std::string> kept = {"account_totals", "booking_counts", "report_month_totals",
                                      "booking_review_counts"};
  for (const std::string& table : kept) EXPECT_GT(rows_in(table, kScenario), 0) << table;
  for (const auto& [table, rows] : rows_everywhere(kScenario)) {
    const bool copied = std::find(scenarios::SCENARIO_TABLES.begin(), scenarios::SCENARIO_TABLES.end(), table) !=
                        scenarios::SCENARIO_TABLES.end();
    if (!copied && !people.contains(table) && !kept.contains(table)) {
      EXPECT_EQ(rows, 0) << table << " is not copied";
    }
  }
  EXPECT_EQ(
      text("SELECT value FROM sequences WHERE company_id = '" + std::string(kScenario) + "' AND name = 'invoice'"),
      "41");
  EXPECT_EQ(text("SELECT is_scenario || '|' || parent_company_id || '|' || scenario_label || '|' || "
                 "quote(scenario_note) || '|' || scenario_created_at || '|' || scenario_created_by || '|' || "
                 "workflow_status FROM companies WHERE id = '" +
                 std::string(kScenario) + "'"),
            "1|acme|Lening|''|2025-01-31T14:25:01+00:00|boss|active");
  EXPECT_EQ(handler_audit_rows(), std::vector<std::string>{"acme|scenario_create|" + std::string(kScenario) +
                                                           "|label='Lening' tables=[" + details + "]"});

  // Listed under its parent with its creator's name; none under another company.
  const Json list = body_of(get("/api/v1/scenarios?parent_company_id=acme"));
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0].dump(),
            R"({"id":")" + std::string(kScenario) +
                R"(","name":"Acme BV — Lening","parent_company_id":"acme","label":"Lening","note":"",)"
                R"("created_at":"2025-01-31T14:25:01+00:00","created_by":"boss","created_by_name":"boss"})");
  EXPECT_EQ(get("/api/v1/scenarios?parent_company_id=beta").body, "[]");
}

TEST_F(Scenarios, RefusalsWriteNothing) {
  created();
  boss_works_in(kScenario);  // he may book there, so only the parent rule refuses
  struct Case {
    Json body;
    HeaderList headers;
    int status;
    std::string key;  // error_key, or the start of the body reader's plain refusal
  };
  const std::vector<Case> cases = {
      {{{"company_id", "acme"}, {"label", " \t "}}, as("boss"), 400, "error.scenario.empty_label"},
      {{{"company_id", kScenario}, {"label", "Nog een"}}, as("boss"), 400, "error.scenario.parent_is_scenario"},
      {{{"company_id", "nope"}, {"label", "X"}}, as("boss"), 404, "error.not_found"},
      {{{"company_id", "acme"}, {"label", "X"}}, as("nora"), 400, "error.permission_denied"},
      {{{"company_id", "acme"}}, as("boss"), 422, "Failed to deserialize the JSON body"},
      {{{"company_id", "acme"}, {"label", 5}}, as("boss"), 422, "Failed to deserialize the JSON body"},
      // The same parent within the same second gives the same id.
      {{{"company_id", "acme"}, {"label", "Tweede"}}, as("boss"), 400, "error.scenario.company_insert_failed"},
  };
  const std::int64_t companies = count("SELECT COUNT(*) FROM companies");
  const std::int64_t lines = count("SELECT COUNT(*) FROM transaction_lines");
  const core::FixedClock clock(creation_moment());
  for (const Case& c : cases) {
    const HttpResponse reply = create(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.body.dump() << ": " << reply.body;
    const Json body = body_of(reply);
    EXPECT_EQ(body.is_object() ? body.value("error_key", "") : reply.body.substr(0, c.key.size()), c.key)
        << c.body.dump() << ": " << reply.body;
  }
  const Json duplicate = body_of(create({{"company_id", "acme"}, {"label", "Tweede"}}));
  EXPECT_NE(duplicate["error_params"].value("detail", "").find("UNIQUE constraint failed"), std::string::npos)
      << duplicate.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), lines);
  EXPECT_EQ(handler_audit_rows().size(), 1u);
}

TEST_F(Scenarios, AFailedCopyLeavesNothingBehind) {
  // The twelfth table refuses the scenario's rows with a message holding "|" and "&".
  db.storage.acquire()->exec(
      "CREATE TRIGGER refuse_scenario_budgets BEFORE INSERT ON budgets WHEN NEW.company_id LIKE '%__scn_%' "
      "BEGIN SELECT RAISE(ABORT, 'budget | kapot & stuk'); END");
  const std::int64_t companies = count("SELECT COUNT(*) FROM companies");
  const core::FixedClock clock(creation_moment());
  const HttpResponse reply = create({{"company_id", "acme"}, {"label", "Lening"}});
  EXPECT_EQ(reply.status, 400) << reply.body;
  const Json body = body_of(reply);
  EXPECT_EQ(body["error_key"], "error.scenario.copy_failed");
  EXPECT_EQ(body["error_params"].dump(), R"({"table":"budgets","detail":"budget ; kapot + stuk"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  for (const auto& [table, rows] : rows_everywhere(kScenario)) EXPECT_EQ(rows, 0) << table;
  EXPECT_TRUE(handler_audit_rows().empty());
}

TEST_F(Scenarios, AKeyCreatesAScenarioOfItsCompanyWithoutACreator) {
  core::FixedClock clock(creation_moment());
  const HttpResponse reply = create({{"label", "Via sleutel"}}, kAcmeKey);
  ASSERT_EQ(reply.status, 403) << "the layer judges the query's company first";
  const HttpResponse by_key = send("POST", "/api/v1/scenarios?company_id=acme", {{"label", "Via sleutel"}}, kAcmeKey);
  ASSERT_EQ(by_key.status, 200) << by_key.body;
  EXPECT_EQ(body_of(by_key)["scenario_id"], kScenario);
  clock.advance(1h);
  ASSERT_EQ(create({{"company_id", "acme"}, {"label", "Later"}}).status, 200);
  db.storage.acquire()->exec(
      "UPDATE companies SET scenario_created_at = NULL, scenario_created_by = 'u-weg' "
      "WHERE id = 'acme__scn_20250131_152501'");

  // Newest first, without a creation time last; a creator without a user row keeps the id.
  std::string shown;
  for (const Json& item : body_of(get("/api/v1/scenarios?parent_company_id=acme"))) {
    shown +=
        item["id"].get<std::string>() + ":" + item["created_by"].dump() + ":" + item["created_by_name"].dump() + " ";
  }
  EXPECT_EQ(shown, std::string(kScenario) + ":null:null acme__scn_20250131_152501:\"u-weg\":\"u-weg\" ");
}

TEST_F(Scenarios, ComparisonFollowsABookingInTheScenario) {
  created();
  const std::string target = "/api/v1/scenarios/" + std::string(kScenario) + "/compare";
  const std::string parent = R"({"company_id":"acme","name":"Acme BV","net_result":"1200.50",)"
                             R"("total_assets":"1200.50","total_liabilities":"0","transaction_count":1})";
  HttpResponse reply = get(target);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"parent":)" + parent + R"(,"scenario":{"company_id":")" + kScenario +
                            R"(","name":"Acme BV — Lening","net_result":"1200.50","total_assets":"1200.50",)"
                            R"("total_liabilities":"0","transaction_count":1}})");

  // An expense of 500 paid from the bank, booked in the scenario by its administrator.
  Json expense = booking("2025-01-20", {{"4000", "Debit", "500.00"}, {"1100", "Credit", "500.00"}}, "investering");
  expense["company_id"] = kScenario;
  book_created(expense);

  reply = get(target);
  EXPECT_EQ(reply.body, R"({"parent":)" + parent + R"(,"scenario":{"company_id":")" + kScenario +
                            R"(","name":"Acme BV — Lening","net_result":"700.50","total_assets":"700.50",)"
                            R"("total_liabilities":"0","transaction_count":2}})");

  EXPECT_EQ(body_of(get("/api/v1/scenarios/acme/compare"))["error_key"], "error.scenario.not_a_scenario");
  EXPECT_EQ(get("/api/v1/scenarios/nope/compare").status, 404);
  // Access is judged on the parent, by the session only; nora, in no group, is refused as no
  // member of the request's company before that.
  const HttpResponse outsider = get(target, as("nora"));
  EXPECT_EQ(outsider.status, 403);
  EXPECT_EQ(outsider.body, "");
  EXPECT_EQ(body_of(get(target + "?company_id=acme", kAcmeKey))["error_key"], "error.unauthorized");
}

TEST_F(Scenarios, RemovalLeavesNothingOfTheScenario) {
  created();
  const std::string scenario = kScenario;
  // Work done in the scenario beyond the copied tables: a document (kept as a file), a time
  // entry, a staged line.
  const TempDir files;
  const std::filesystem::path folder = files.path() / "docs";
  set_setting(scenario, "document_storage", "filesystem");
  set_setting(scenario, "document_storage_path", folder.string());
  HeaderList upload = as("boss");
  upload.emplace_back("Content-Type", "multipart/form-data; boundary=b0");
  const HttpResponse document = client().send(
      "POST", "/api/v1/documents?company_id=" + scenario, upload,
      "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bon.pdf\"\r\nContent-Type: application/pdf"
      "\r\n\r\n%PDF-1.4\nbon\r\n--b0--\r\n");
  ASSERT_EQ(document.status, 200) << document.body;
  boss_works_in(scenario);  // time entries need "booking.review" there
  const HttpResponse entry =
      send("POST", "/api/v1/time-entries", {{"company_id", scenario}, {"action", "controle"}, {"minutes", 30}});
  ASSERT_EQ(entry.status, 200) << entry.body;
  db.storage.acquire()->exec(
      "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) "
      "VALUES ('" +
      scenario + "', '2025-01-03', '7', 'Credit', 'h2')");
  EXPECT_EQ(rows_in("documents", scenario) + rows_in("time_entries", scenario), 2);
  EXPECT_EQ(files_in(folder), 1);
  auto acme_before = rows_everywhere("acme");
  acme_before.erase("audit_log");  // the removal is recorded under the parent

  // Ordinary companies and unknown ids are refused, and so is a caller without a session.
  EXPECT_EQ(body_of(send("DELETE", "/api/v1/scenarios/acme", Json()))["error_key"], "error.scenario.not_a_scenario");
  EXPECT_EQ(send("DELETE", "/api/v1/scenarios/nope", Json()).status, 404);
  EXPECT_EQ(
      body_of(send("DELETE", "/api/v1/scenarios/" + scenario + "?company_id=acme", Json(), kAcmeKey))["error_key"],
      "error.unauthorized");
  EXPECT_EQ(body_of(send("DELETE", "/api/v1/scenarios/" + scenario, Json(), as("nora")))["error_key"],
            "error.permission_denied");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = '" + scenario + "'"), 1);

  flush_audit_rows();  // the rows of the requests made in the scenario
  const HttpResponse reply = send("DELETE", "/api/v1/scenarios/" + scenario, Json());
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"deleted","scenario_id":")" + scenario + R"("})");
  flush_audit_rows();
  for (const auto& [table, rows] : rows_everywhere(scenario)) EXPECT_EQ(rows, 0) << table;
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = '" + scenario + "'"), 0);
  EXPECT_EQ(db.storage.check_company_integrity(), 0u);
  EXPECT_EQ(files_in(folder), 0) << "the document's file goes with its row";
  auto acme_after = rows_everywhere("acme");
  acme_after.erase("audit_log");
  EXPECT_EQ(acme_after, acme_before) << "the parent keeps everything";
  EXPECT_EQ(handler_audit_rows().back(), "acme|scenario_delete|" + scenario + "|user=Some(\"boss\")");
  EXPECT_EQ(get("/api/v1/scenarios?parent_company_id=acme").body, "[]");
}

TEST_F(Scenarios, CopyCommitsBatchByBatchWhileOtherWritersGoBetween) {
  // More lines than the first four batches can hold (each at most twice the one before),
  // written straight into the tables.
  const std::int64_t extra = 8 * scenarios::kFirstCopyBatchRows;
  storage::execute(*db.storage.acquire(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) SELECT 'acme', 1000 + i, 'MEMO', 'veel', 1, 2025, '2025-01-15' FROM n",
                   extra);
  db.storage.acquire()->exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "amount, debit_credit) SELECT 'acme', id, s.nr, s.account, date, 'r', '10.00', s.side FROM transactions, "
      "(SELECT 1 AS nr, '4000' AS account, 'Debit' AS side UNION ALL SELECT 2, '1100', 'Credit') s "
      "WHERE company_id = 'acme' AND id > 1000");
  const std::int64_t bookings = rows_in("transactions", "acme");
  const std::int64_t lines = rows_in("transaction_lines", "acme");

  std::optional<scenarios::CreatedScenario> created;
  const core::FixedClock clock(creation_moment());

  // Every batch of the copy is followed by a turn of this test's writer.
  bool seen_between = false;
  const auto copy = [&] {
    created = scenarios::create_scenario(db.storage, "acme", "Groot", std::nullopt, std::nullopt);
  };
  const int turns = testing::take_turns_beside(db.storage, copy, [&](storage::DbTransaction& writer) {
    storage::Connection& conn = writer.conn();
    const std::int64_t copied =
        storage::query_int(conn, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1", kScenario);
    if (!seen_between && copied > 0 && copied < lines) {
      seen_between = true;
      // Half copied, and nowhere to be seen or used.
      EXPECT_EQ(storage::query_int(conn, "SELECT COUNT(*) FROM scenario_copies WHERE company_id = ?1", kScenario), 1);
      EXPECT_EQ(get("/api/v1/scenarios?parent_company_id=acme").body, "[]");
      EXPECT_EQ(ids_of(get("/api/v1/companies")), std::vector<std::string>({"acme", "beta", "default"}));
      EXPECT_EQ(get("/api/v1/journals?company_id=" + std::string(kScenario)).status, 403);
      EXPECT_EQ(get("/api/v1/scenarios/" + std::string(kScenario) + "/compare").status, 404);
      // A booking of the parent in the meantime, which the copy does not take.
      storage::execute(conn,
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES ('acme', 999999, 'MEMO', 'tussendoor', 1, 2025, '2025-01-20')");
    }
  });
  ASSERT_TRUE(created);
  EXPECT_TRUE(seen_between) << "the copy's batches were never seen apart";
  EXPECT_GE(turns, 3);

  EXPECT_EQ(rows_in("transactions", kScenario), bookings);
  EXPECT_EQ(rows_in("transaction_lines", kScenario), lines);
  std::map<std::string, std::int64_t> reported;
  for (const auto& [table, rows] : created->rows_copied) reported[table] = static_cast<std::int64_t>(rows);
  EXPECT_EQ(reported["transactions"], bookings);
  EXPECT_EQ(reported["transaction_lines"], lines);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scenario_copies"), 0);
  const Json list = body_of(get("/api/v1/scenarios?parent_company_id=acme"));
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["id"], kScenario);
}

TEST_F(Scenarios, AHalfMadeScenarioIsHiddenRefusedAndRemovedAtTheNextStart) {
  created();
  // As left by a server that stopped during the copy.
  storage::execute(*db.storage.acquire(), "INSERT INTO scenario_copies (company_id) VALUES (?1)", kScenario);
  const std::string scenario = kScenario;
  auto acme_before = rows_everywhere("acme");

  EXPECT_EQ(get("/api/v1/scenarios?parent_company_id=acme").body, "[]");
  EXPECT_EQ(ids_of(get("/api/v1/companies")), std::vector<std::string>({"acme", "beta", "default"}));
  EXPECT_EQ(get("/api/v1/companies/" + scenario).status, 404);
  EXPECT_EQ(get("/api/v1/journals?company_id=" + scenario).status, 403);
  EXPECT_EQ(get("/api/v1/journals?company_id=" + scenario, kAcmeKey).status, 403);
  Json expense = booking("2025-01-20", {{"4000", "Debit", "5.00"}, {"1100", "Credit", "5.00"}});
  expense["company_id"] = scenario;
  const HttpResponse booked = book(expense, "force=true");
  EXPECT_EQ(booked.status, 403) << booked.body;
  EXPECT_EQ(send("DELETE", "/api/v1/scenarios/" + scenario, Json()).status, 404);
  EXPECT_EQ(get("/api/v1/scenarios/" + scenario + "/compare").status, 404);
  EXPECT_GT(rows_in("transaction_lines", scenario), 0);

  scenarios::remove_unfinished_scenarios(db.storage);
  for (const auto& [table, rows] : rows_everywhere(scenario)) EXPECT_EQ(rows, 0) << table;
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = '" + scenario + "'"), 0);
  auto acme_after = rows_everywhere("acme");
  EXPECT_EQ(acme_after, acme_before) << "the parent keeps everything";
  EXPECT_EQ(db.storage.check_company_integrity(), 0u);
}

}  // namespace
}  // namespace brevanto::testing
