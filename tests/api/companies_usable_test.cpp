// A company is usable from the moment it is made, whichever road makes it: its creator books in
// it at once, without a restart, and a restart changes nothing of it. Cast (companies_stack.h)
// plus:
//   anna   Admin of "default": decides approvals
//   dirk   Boekhouder of "default", linked to "default": in no new company

#include <gtest/gtest.h>

#include <functional>

#include "app/seeds.h"
#include "backup/file.h"
#include "companies_stack.h"
#include "core/file.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

// Makes companies by six different roads and puts each through the same trial: add a journal and
// accounts, book, close a period, list the groups, refuse an outsider. Each road is a method that
// answers the new company's id, so one loop can drive them all and compare groups, keys,
// memberships and links before and after the start-up seeding. Further tests follow who gets which
// group in a scenario or a restored company, and which ids and unknown companies are refused. The
// boundary below has to be the same in the form's body and in the Content-Type header.
constexpr const char* kBoundary = "usable-boundary-42";

// Builds the multipart body by hand: the opening boundary, the part's headers, an empty line, the
// file and the closing boundary, which ends in two more dashes. The format asks for \r\n as line
// ends, and the file must not contain the boundary itself.
std::string audit_file_form() {
  return std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.xaf\"\r\n\r\n" +
         core::read_whole_file(std::string(AUDIT_FIXTURES) + "/small.xaf") + "\r\n--" + kBoundary + "--\r\n";
}

class CompaniesUsable : public CompaniesStack {
 protected:
  // Dirk's only group is in "default", so his refusal in a new company shows that rights do not
  // carry over from there.
  CompaniesUsable() {
    const auto& s = db.storage;
    for (const char* user : {"anna", "dirk"}) {
      testing::add_user(s, user);
      add_session(s, std::string("s-") + user, user);
    }
    join_group(s, "anna", "default", "Admin");
    link_company(s, "dirk", "default");
    join_group(s, "dirk", "default", "Boekhouder");
  }

  // A folder next to the database file, used both for writing backups here and for the route that
  // restores them by file name.
  std::filesystem::path backup_dir() const {
    return std::filesystem::path(db.storage.path()).parent_path() / "backups";
  }

  // ---- the roads; each answers the new company's id ----

  std::string by_route() {
    const HttpResponse reply = send("POST", "/api/v1/companies", {{"id", "nieuw"}, {"name", "Nieuw BV"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return "nieuw";
  }

  // boss asks, anna approves.
  std::string by_approval() {
    // With this rule the creation below is held instead of carried out.
    add_company_rule("create", "hard");
    const Json held = body_of(send("POST", "/api/v1/companies", {{"id", "wacht"}, {"name", "Wacht BV"}}));
    EXPECT_EQ(held.value("status", ""), "pending_approval") << held.dump();
    // The reply names the pending change, but a decision needs the id of the approval request, so
    // that is looked up. If there is none, the empty id makes the decision fail with a readable
    // status.
    const std::string request =
        text("SELECT id FROM approval_requests WHERE pending_change_id = '" + held.value("pending_change_id", "") + "'")
            .value_or("");
    const HttpResponse decided =
        send("POST", "/api/v1/approvals/decide?company_id=default",
             {{"company_id", "default"}, {"id", request}, {"decision", "approve"}}, as("anna"));
    EXPECT_EQ(decided.status, 200) << decided.body;
    // Left in place, the rule would also apply to companies made after this one.
    storage::execute(*db.storage.acquire(), "DELETE FROM approval_rules");
    return "wacht";
  }

  // Of "beta", where boss may book (a scenario needs that) but is no Admin; for the scenario's
  // making only, so the other roads find beta as before.
  std::string by_scenario() {
    join_group(db.storage, "boss", "beta", "Boekhouder");
    const HttpResponse reply = send("POST", "/api/v1/scenarios", {{"company_id", "beta"}, {"label", "Lening"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The scenario has taken over the membership by now, which is why boss is expected as
    // "Admin,Boekhouder" there. If it stayed in beta, the later backup would contain it and the
    // restored scenario would show both groups too.
    storage::execute(*db.storage.acquire(), "DELETE FROM user_groups WHERE user_id = 'boss' AND company_id = 'beta'");
    return body_of(reply).value("scenario_id", "");
  }

  std::string by_audit_file() {
    // The body is a form and not JSON, so this goes through the client directly and has to name
    // the session itself.
    const HttpResponse reply = client().send(
        "POST", "/api/v1/xaf/import?company_id=xafco",
        {{"X-Session-Id", "s-boss"}, {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
        audit_file_form());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return "xafco";
  }

  HttpResponse restore_as_scenario(const std::string& source, const HeaderList& headers = as("boss")) {
    // The backup is taken at this moment, so it holds the source company as it is now. The route
    // gets the bare file name and not the path.
    const std::string name = backup::write_backup(db.storage.path(), backup_dir(), 1000, std::nullopt).path.filename();
    return send("POST", "/api/v1/settings/backup/restore-as-scenario",
                {{"filename", name}, {"source_company_id", source}}, headers);
  }
  std::string by_restore() {
    const HttpResponse reply = restore_as_scenario("beta");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("scenario_id", "");
  }

  std::string by_demo_seed() {
    const HttpResponse reply = send("POST", "/api/v1/demo/seed", {{"company_id", "demo"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return "demo";
  }

  // ---- what a usable company allows ----

  // boss adds a journal and two accounts, books on them, closes a period and lists the groups;
  // dirk is refused. `round` ("a", "b") keeps the ids and the closed period of a second pass
  // apart.
  void expect_usable(const std::string& company, const std::string& round) {
    // Adds the company and the round to every failure message, as this method runs many times in
    // one test.
    SCOPED_TRACE(company + " " + round);
    const std::string q = "?company_id=" + company;
    const std::string journal = "J" + round;
    EXPECT_EQ(
        send("POST", "/api/v1/journals" + q,
             {{"company_id", company}, {"id", journal}, {"description", "Memoriaal"}, {"journal_type", "Memorial"}})
            .status,
        200);
    // The ids end in the round, such as 1010a and 1010b, so a second pass does not meet the
    // accounts of the first.
    for (const std::string account : {"1010", "8010"}) {
      const HttpResponse added = send("POST", "/api/v1/ledger" + q,
                                      {{"company_id", company},
                                       {"id", account + round},
                                       {"description", "Rekening " + account},
                                       {"account_type", account == "1010" ? "Balance" : "ProfitLoss"}});
      EXPECT_EQ(added.status, 200) << added.body;
    }
    // Both sides are 12.50, so the entry balances. Its date is the same in both rounds: in round
    // "b" it must still go through although period 1 was closed in round "a".
    Json entry = booking("2024-03-15", {{"1010" + round, "Debit", "12.50"}, {"8010" + round, "Credit", "12.50"}});
    entry["company_id"] = company;
    entry["journal_id"] = journal;
    // The company stands in the query as well as in the entry, and both have to name the same one.
    const HttpResponse booked = book(entry, "company_id=" + company + "&force=true");
    EXPECT_EQ(body_of(booked).value("status", ""), "created") << booked.body;
    // Asks for the year's periods before one is closed. In the second round they exist already,
    // and the answer must still be 200.
    EXPECT_EQ(send("POST", "/api/v1/periods" + q + "&year=2024", Json::object()).status, 200);
    // Each round closes a period of its own, as the first is closed already when the second round
    // comes.
    const std::string period = round == "a" ? "1" : "2";
    const HttpResponse closed =
        send("POST", "/api/v1/periods/close" + q + "&year=2024&period=" + period, Json::object());
    EXPECT_EQ(body_of(closed).value("status", ""), "closed") << closed.body;

    const Json groups = body_of(get("/api/v1/groups/list" + q));
    std::vector<std::string> system_groups;
    for (const Json& g : groups["items"]) {
      // Groups that are not marked as system groups are passed over, so extra ones would not upset
      // the comparison.
      if (g.value("is_system", false)) system_groups.push_back(g.value("name", ""));
    }
    // Sorted, so that the order in which the route lists the groups does not matter.
    std::sort(system_groups.begin(), system_groups.end());
    EXPECT_EQ(system_groups, (std::vector<std::string>{"Admin", "Api", "Boekhouder", "Klant", "Readonly"}));

    const HttpResponse refused = send(
        "POST", "/api/v1/ledger" + q,
        {{"company_id", company}, {"id", "9999"}, {"description", "Niet"}, {"account_type", "Balance"}}, as("dirk"));
    EXPECT_EQ(refused.status, 403) << refused.body;
    // Counts over all companies, so it would also find the account if it had landed in another
    // one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE id = '9999'"), 0);
  }

  // Groups, keys, memberships and links of the company, one line each.
  std::vector<std::string> rights_rows(const std::string& company) const {
    std::vector<std::string> rows;
    // The first letter tells the kind of row: g group, k key, m membership, l link. Sorting makes
    // two readings comparable, and UNION ALL keeps duplicates visible. Since created_at is part of
    // a group's line, a group that was deleted and made again under the same id counts as a
    // change.
    storage::query(
        *db.storage.acquire(),
        "SELECT 'g|' || id || '|' || name || '|' || is_system || '|' || created_at FROM groups WHERE company_id = ?1 "
        "UNION ALL SELECT 'k|' || group_id || '|' || permission_key FROM group_permissions WHERE company_id = ?1 "
        "UNION ALL SELECT 'm|' || user_id || '|' || group_id FROM user_groups WHERE company_id = ?1 "
        "UNION ALL SELECT 'l|' || user_id FROM user_companies WHERE company_id = ?1 ORDER BY 1",
        [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); }, company);
    return rows;
  }

  std::string groups_of(const std::string& user, const std::string& company) const {
    // The inner SELECT sorts by name, which gives texts such as "Admin,Boekhouder". group_concat
    // over no rows is NULL, and COALESCE turns that into an empty text for a user without groups.
    return text(
               "SELECT COALESCE(group_concat(name, ','), '') FROM (SELECT g.name FROM user_groups ug JOIN groups g "
               "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = '" +
               user + "' AND ug.company_id = '" + company + "' ORDER BY g.name)")
        .value_or("");
  }
};

TEST_F(CompaniesUsable, EveryRoadMakesACompanyItsCreatorWorksInAtOnce) {
  struct Road {
    const char* name;
    std::function<std::string()> make;
    // What boss should have in the new company unless a road says otherwise.
    const char* creator_groups = "Admin";
  };
  // The roads run in this order on one database. The scenario comes before the restore and both
  // start from beta, so the first has to leave beta as it found it.
  const std::vector<Road> roads = {
      {"company route", [this] { return by_route(); }},
      {"approved creation", [this] { return by_approval(); }},
      {"scenario", [this] { return by_scenario(); }, "Admin,Boekhouder"},
      {"audit-file import", [this] { return by_audit_file(); }},
      {"restore as scenario", [this] { return by_restore(); }},
      {"demo seed", [this] { return by_demo_seed(); }},
  };
  std::map<std::string, std::vector<std::string>> rights;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::string company = road.make();
    // An empty id means that the reply had no scenario_id, and the checks below would then fail
    // for the wrong reason.
    ASSERT_FALSE(company.empty());
    EXPECT_EQ(groups_of("boss", company), road.creator_groups) << "the creating administrator";
    expect_usable(company, "a");
    // Read after the trial run, so whatever that run may have changed belongs to the state the
    // restart has to keep.
    rights[company] = rights_rows(company);
  }

  // A restart: the start-up seeding finds every group and changes nothing.
  app::seed_database(db.storage, test_db_url(db.dir));
  // The rights are compared before the second pass books anything, so a difference can only come
  // from the seeding or from the roads that ran later.
  for (const auto& [company, rows] : rights) {
    EXPECT_EQ(rights_rows(company), rows) << company;
    expect_usable(company, "b");
  }
}

TEST_F(CompaniesUsable, AScenarioTakesItsParentsPeopleAndMakesNoBookkeeperAnAdministrator) {
  // Made before the scenario, because the booking further down uses these two accounts inside it.
  add_accounts({"1000", "8000"});
  const HttpResponse made = send("POST", "/api/v1/scenarios?company_id=acme",
                                 {{"company_id", "acme"}, {"label", "Extra personeel"}}, as("bea"));
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string scenario = body_of(made).value("scenario_id", "");
  // Bea made this scenario and still gets no more than she has in the parent, unlike boss, who is
  // an administrator there.
  EXPECT_EQ(groups_of("bea", scenario), "Boekhouder");
  EXPECT_EQ(groups_of("boss", scenario), "Admin");
  EXPECT_EQ(groups_of("rita", scenario), "Readonly");
  // Looks at all companies, so it also catches a membership that was written outside the scenario.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
                  "g.id = ug.group_id WHERE ug.user_id = 'bea' AND g.name = 'Admin'"),
            0);

  Json entry = booking("2025-02-03", {{"1000", "Debit", "500.00"}, {"8000", "Credit", "500.00"}}, "wat als");
  entry["company_id"] = scenario;
  const HttpResponse booked = book(entry, "company_id=" + scenario + "&force=true", as("bea"));
  EXPECT_EQ(body_of(booked).value("status", ""), "created") << booked.body;
  // The same entry that was just accepted from bea, so the refusal must come from rita's rights
  // and not from the booking.
  EXPECT_EQ(book(entry, "company_id=" + scenario + "&force=true", as("rita")).status, 403) << "read-only stays so";
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 0) << "the parent is untouched";
}

TEST_F(CompaniesUsable, ARestoredScenarioTakesTheBackupsPeopleThatStillHaveAnAccount) {
  // This user exists when the backup is written and is deleted right after it, so the backup names
  // a member who no longer has an account.
  testing::add_user(db.storage, "gone");
  join_group(db.storage, "gone", "acme", "Boekhouder");
  const std::string name = backup::write_backup(db.storage.path(), backup_dir(), 1000, std::nullopt).path.filename();
  storage::execute(*db.storage.acquire(), "DELETE FROM users WHERE id = 'gone'");
  // Changed after the backup: the scenario has the backup's memberships.
  storage::execute(*db.storage.acquire(), "DELETE FROM user_groups WHERE user_id = 'bea'");

  const HttpResponse reply =
      send("POST", "/api/v1/settings/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "acme"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string scenario = body_of(reply).value("scenario_id", "");
  EXPECT_EQ(groups_of("bea", scenario), "Boekhouder");
  EXPECT_EQ(groups_of("ada", scenario), "Api");
  EXPECT_EQ(groups_of("boss", scenario), "Admin");
  // An empty text means no membership: the deleted user must not come back through the backup.
  EXPECT_EQ(groups_of("gone", scenario), "");
  // Compared with acme's present number of links, so the test does not depend on how many people
  // the stack links.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE company_id = '" + scenario + "'"),
            count("SELECT COUNT(*) FROM user_companies WHERE company_id = 'acme'"));
}

TEST_F(CompaniesUsable, ARestoreWhoseParentIsGoneMakesItWithItsCreatorAsAdministrator) {
  // A bare row without groups or members, so the groups found later must have been made by the
  // restore.
  storage::execute(*db.storage.acquire(), "INSERT INTO companies (id, name) VALUES ('gamma', 'Gamma BV')");
  const std::string name = backup::write_backup(db.storage.path(), backup_dir(), 1000, std::nullopt).path.filename();
  // From here on gamma exists in the backup alone.
  storage::execute(*db.storage.acquire(), "DELETE FROM companies WHERE id = 'gamma'");

  const HttpResponse reply =
      send("POST", "/api/v1/settings/backup/restore-as-scenario", {{"filename", name}, {"source_company_id", "gamma"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(groups_of("boss", "gamma"), "Admin");
  // The same five system groups that expect_usable checks by name.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id = 'gamma' AND is_system = 1"), 5);
  // One restore gave two companies, the parent and its scenario. Both can use round "a", because
  // journals and accounts belong to their company and do not collide.
  expect_usable("gamma", "a");
  expect_usable(body_of(reply).value("scenario_id", ""), "a");
}

TEST_F(CompaniesUsable, AnIdNoCompanyMayTakeIsRefusedOnEveryRoadNamingItsField) {
  struct Case {
    const char* road;
    std::function<HttpResponse()> send_it;
    std::string field;  // of error.company.invalid_id
  };
  // The length has to be given. Built from the literal alone, the string would end at the NUL and
  // become plain "default". Nine is seven letters, the NUL and the b.
  const std::string nul("default\0b", 9);
  // Each request is wrapped in a function and sent by the loop, after the companies have been
  // counted. The last field is the member that the road itself uses for the id, and the error has
  // to name that one.
  const std::vector<Case> cases = {
      {"route, slash",
       [&] {
         return send("POST", "/api/v1/companies", {{"id", "a/b"}, {"name", "AB"}});
       },
       "id"},
      {"route, leading blank",
       [&] {
         return send("POST", "/api/v1/companies", {{"id", " nieuw"}, {"name", "N"}});
       },
       "id"},
      {"route, control character",
       [&] {
         return send("POST", "/api/v1/companies", {{"id", "a\u0001b"}, {"name", "N"}});
       },
       "id"},
      {"demo seed, NUL",
       [&] {
         return send("POST", "/api/v1/demo/seed", {{"company_id", nul}});
       },
       "company_id"},
      {"audit-file import, backslash",
       [&] {
         // %5C is the backslash. It reaches the route through the query, so it has to be written
         // in its encoded form.
         return client().send(
             "POST", "/api/v1/xaf/import?company_id=a%5Cb",
             {{"X-Session-Id", "s-boss"}, {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
             audit_file_form());
       },
       "company_id"},
      {"restore as scenario, tab", [&] { return restore_as_scenario("a\tb"); }, "source_company_id"},
  };
  const std::int64_t companies = count("SELECT COUNT(*) FROM companies");
  for (const Case& c : cases) {
    const HttpResponse reply = c.send_it();
    EXPECT_EQ(reply.status, 400) << c.road << ": " << reply.body;
    const Json error = body_of(reply);
    EXPECT_EQ(error.value("error_key", ""), "error.company.invalid_id") << c.road;
    EXPECT_EQ(error["error_params"].value("field", ""), c.field) << c.road;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  // A refusal that came too late could leave groups behind for a company that was never made.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id NOT IN (SELECT id FROM companies)"), 0);
}

TEST_F(CompaniesUsable, AnUnknownCompanyIsNamedAsSuchToAnAdministratorOnly) {
  // Gives the same VAT code for any company, so two requests differ in nothing but the company
  // they name.
  const auto code = [](const std::string& company) {
    return Json{{"company_id", company}, {"id", "H"}, {"description", "Hoog"}, {"rate", "21"}};
  };
  struct Case {
    const char* who;
    std::string target;
    Json body;
    std::string key;
  };
  // Boss gets 400 in all four cases, so the key alone tells an unknown company from one where he
  // has no rights.
  const std::vector<Case> cases = {
      {"VAT code", "/api/v1/vat/codes?company_id=nergens", code("nergens"), "error.invalid_company_id"},
      {"periods", "/api/v1/periods?company_id=nergens&year=2024", Json::object(), "error.invalid_company_id"},
      {"ledger account",
       "/api/v1/ledger?company_id=nergens",
       {{"company_id", "nergens"}, {"id", "1000"}, {"description", "Kas"}, {"account_type", "Balance"}},
       "error.invalid_company_id"},
      {"a company that exists, without rights there", "/api/v1/vat/codes?company_id=beta", code("beta"),
       "error.permission_denied"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = send("POST", c.target, c.body);
    EXPECT_EQ(reply.status, 400) << c.who << ": " << reply.body;
    EXPECT_EQ(body_of(reply).value("error_key", ""), c.key) << c.who;
  }
  // Anyone else learns nothing: an unknown company is refused as one of someone else.
  const HttpResponse unknown = send("POST", "/api/v1/vat/codes?company_id=nergens", code("nergens"), as("bea"));
  // "default" does exist, but bea has no rights there. That makes it the counterpart of the
  // unknown company.
  const HttpResponse foreign = send("POST", "/api/v1/vat/codes?company_id=default", code("default"), as("bea"));
  EXPECT_EQ(unknown.status, 403);
  EXPECT_EQ(unknown.status, foreign.status);
  // The requests name different companies, so equal bodies also prove that neither reply repeats
  // the id it was asked about.
  EXPECT_EQ(unknown.body, foreign.body);
  // None of the requests may have made the company on the way.
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'nergens'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
