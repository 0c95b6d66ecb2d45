// The system monitor over HTTP: who may read it, and each of its parts against the test's own
// look at the database file, the tables and the settings.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/env_guard.h"
#include "core/clock.h"
#include "settings_stack.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const core::Timestamp kStart{std::chrono::seconds(1746102600)};  // 2025-05-01 12:30 UTC

// Names come out in the order the Json object iterates. The tests below compare them with lists
// that are not alphabetical, so they pass only while Json keeps members in the order of the
// answer's text.
std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// Holds the program's clock still at kStart and points DATABASE_URL at the test's own database.
// Both happen during construction, which gtest finishes before SetUp runs, so a server started
// there already sees them. Tests move the clock or change the variable while the server runs.
class Monitor : public SettingsRoutes {
 protected:
  Monitor() { env.set("DATABASE_URL", test_db_url(db.dir)); }

  // Reads the status as alice. The check is an EXPECT because a fatal gtest assertion cannot stand
  // in a function that returns a value; after a wrong status the body is still parsed and the
  // caller goes on.
  Json status() const {
    const HttpResponse reply = get_as(alice, "/api/v1/monitor/status");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }

  core::FixedClock clock{kStart};  // the server starts at kStart
  EnvGuard env;
};

TEST_F(Monitor, OnlyASessionHoldingTheSettingsPermissionInTheDefaultCompany) {
  // dave administers "acme" only: the key counts in company "default" alone.
  add_user("dave", "secret-4");
  join("dave", "acme", "Admin");
  link_company(db.storage, user_id("dave"), "acme");
  const std::string dave = login("dave", "secret-4");
  struct Case {
    std::string target;
    HeaderList headers;
    int status;
    std::string error;
  };
  // Naming acme in the query does not help dave: his role there leaves him with the same 403 as
  // bob, who asks without a company. The row with no headers has no session and stops earlier,
  // with 401.
  const Case cases[] = {
      {"/api/v1/monitor/status?company_id=acme", with_session(dave), 403,
       "error.access_denied / error.access_denied.admin_only"},
      {"/api/v1/monitor/status", with_session(bob), 403, "error.access_denied / error.access_denied.admin_only"},
      {"/api/v1/monitor/status", {}, 401, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse reply = client().get(c.target, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // An empty error text means that the case checks the status alone, as the 401 row does.
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
    }
  }
}

TEST_F(Monitor, TheAnswerInItsOrderWithTheProcessAndTheMachine) {
  const Json body = status();
  // Compares names and order together, so a member added, dropped or moved in the answer fails
  // here. The three nested objects are held to the same rule.
  EXPECT_EQ(member_names(body), (std::vector<std::string>{"process", "system", "database", "uptime_seconds", "version",
                                                          "backup", "timestamp"}));
  EXPECT_EQ(member_names(body["process"]), (std::vector<std::string>{"pid", "rss_bytes", "vsz_bytes", "cpu_pct"}));
  EXPECT_EQ(member_names(body["system"]),
            (std::vector<std::string>{"total_ram_bytes", "available_ram_bytes", "cpu_cores", "os"}));
  EXPECT_EQ(member_names(body["database"]), (std::vector<std::string>{"path", "db_bytes", "wal_bytes", "shm_bytes",
                                                                      "total_bytes", "modified", "tables"}));
  EXPECT_EQ(body["process"]["pid"], ::getpid());  // the server runs inside the test program
  EXPECT_GT(body["process"]["rss_bytes"].get<std::uint64_t>(), 0u);
  // Memory figures differ per machine and per run, so only relations that hold everywhere are
  // checked: resident memory is part of the virtual size, and available memory cannot exceed the
  // total.
  EXPECT_GE(body["process"]["vsz_bytes"].get<std::uint64_t>(), body["process"]["rss_bytes"].get<std::uint64_t>());
  // The CPU share may be null as well as a number, so a reader of this answer must accept both.
  EXPECT_TRUE(body["process"]["cpu_pct"].is_number() || body["process"]["cpu_pct"].is_null());
  EXPECT_GE(body["system"]["total_ram_bytes"].get<std::uint64_t>(),
            body["system"]["available_ram_bytes"].get<std::uint64_t>());
  EXPECT_GT(body["system"]["available_ram_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_FALSE(body["system"]["os"].get<std::string>().empty());
  // A literal, so this line has to change together with the program's version.
  EXPECT_EQ(body["version"], "0.95.24");
  EXPECT_EQ(body["timestamp"], core::format_rfc3339_utc(kStart));
}

TEST_F(Monitor, TheFourteenTablesAreCountedOverAllCompanies) {
  // Spreads rows over two companies, with account id 1000 in both. Counting acme alone would give
  // 2 ledger accounts and default alone 1; the expected 3 comes out only without a company filter.
  db.storage.acquire()->exec(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
      "('acme', 'MEM', 'Memoriaal', 'Memorial'), ('default', 'BNK', 'Bank', 'Bank');"
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1000', 'Kas', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), "
      "('default', '1000', 'Kas', 'Balance');"
      "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Jansen');");
  const Json tables = status()["database"]["tables"];
  const std::vector<std::string> names = {"transactions", "transaction_lines", "ledger_accounts", "relations",
                                          "journals",     "vat_codes",         "documents",       "mailbox_messages",
                                          "audit_log",    "users",             "user_invites",    "approval_rules",
                                          "approval_requests", "transaction_questions"};
  // Fatal, because the loop indexes tables by the positions in names and must not run past a
  // shorter answer.
  ASSERT_EQ(tables.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(member_names(tables[i]), (std::vector<std::string>{"table", "rows"}));
    EXPECT_EQ(tables[i]["table"], names[i]);
    // The test counts after the answer was made, so the two agree only while nothing writes to
    // these tables in between.
    EXPECT_EQ(tables[i]["rows"], count("SELECT COUNT(*) FROM " + names[i]));
  }
  // Fixed figures beside the loop: two equal counts of 0 would satisfy the comparison above, these
  // would not. They also rely on the fixture putting no rows of its own into the first three
  // tables.
  EXPECT_EQ(tables[2]["rows"], 3);  // ledger_accounts
  EXPECT_EQ(tables[3]["rows"], 1);  // relations
  EXPECT_EQ(tables[4]["rows"], 2);  // journals
  EXPECT_EQ(tables[9]["rows"], 2);  // users: alice and bob

  // A table missing from the database counts 0; the others are still counted.
  storage::execute(*db.storage.acquire(), "DROP TABLE transaction_questions");
  // Positions follow the names list: 13 is the dropped transaction_questions, 4 is journals with
  // its two rows.
  const Json after = status()["database"]["tables"];
  EXPECT_EQ(after[13]["rows"], 0);
  EXPECT_EQ(after[4]["rows"], 2);
}

TEST_F(Monitor, TheDatabaseFileAndItsLogFiles) {
  const fs::path file = test_db_file(db.dir);
  const Json database = status()["database"];
  // Fatal, because fs::file_size throws when the file is missing. The log file exists here since
  // the database is open in write-ahead mode.
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));
  EXPECT_EQ(database["path"], file.string());
  EXPECT_EQ(database["db_bytes"], fs::file_size(file));
  EXPECT_EQ(database["wal_bytes"], fs::file_size(file.string() + "-wal"));
  EXPECT_EQ(database["shm_bytes"], fs::file_size(file.string() + "-shm"));
  EXPECT_EQ(database["total_bytes"], database["db_bytes"].get<std::uint64_t>() +
                                         database["wal_bytes"].get<std::uint64_t>() +
                                         database["shm_bytes"].get<std::uint64_t>());
  // File times count from the file clock's own epoch, so they are converted to system time before
  // being formatted like the answer's timestamp.
  EXPECT_EQ(database["modified"], core::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                     std::chrono::file_clock::to_sys(fs::last_write_time(file)))));
}

TEST_F(Monitor, TheDatabasePathFromTheEnvironment) {
  const fs::path alone = db.dir.file("alone.db");
  // The temporary stream closes at the end of this statement, so the 12 bytes are on disk before
  // the request. They form no SQLite database, yet the status must still be answered with the
  // file's size.
  std::ofstream(alone) << "twelve bytes";
  struct Case {
    std::optional<std::string> url;
    std::string path;
    std::uint64_t bytes;
  };
  // Without the variable, or with a URL of another kind than sqlite, the path falls back to the
  // default one. A sqlite path that does not exist is still reported, with size 0.
  const Case cases[] = {
      {"sqlite:" + alone.string(), alone.string(), 12},  // no log files beside it
      {"sqlite:" + db.dir.file("missing.db").string(), db.dir.file("missing.db").string(), 0},
      {std::nullopt, "./data/brevanto.db", 0},
      {"postgres://localhost/books", "./data/brevanto.db", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("<unset>"));
    // Changed while the server is running, so the variable has to be read anew for the request and
    // not kept from the start.
    env.set("DATABASE_URL", c.url);
    const Json database = status()["database"];
    EXPECT_EQ(database["path"], c.path);
    if (c.path == "./data/brevanto.db") continue;  // the test's working folder is not ours
    EXPECT_EQ(database["db_bytes"], c.bytes);
    EXPECT_EQ(database["wal_bytes"], 0);
    EXPECT_EQ(database["total_bytes"], c.bytes);
    // A size of 0 stands for the missing file here: missing.db must give null, alone.db with its
    // 12 bytes a time.
    EXPECT_EQ(database["modified"].is_null(), c.bytes == 0);
  }
}

TEST_F(Monitor, TheLastBackupAfterAManualBackup) {
  // Compared as text, which fixes the member order as well as the values shown before the first
  // backup: null for time and status, 0 and false for the rest.
  EXPECT_EQ(status()["backup"].dump(),
            R"({"last_at":null,"last_bytes":0,"last_duration_ms":0,"last_status":null,"last_encrypted":false})");
  const HttpResponse made = post_as(alice, "/api/v1/settings/backup-now", Json::object());
  ASSERT_EQ(made.status, 200) << made.body;
  const Json backup = status()["backup"];
  // The clock stands still, so the backup's time is exactly kStart; size and duration must be the
  // ones the backup route itself reported.
  EXPECT_EQ(backup["last_at"], core::format_rfc3339_utc(kStart));
  EXPECT_EQ(backup["last_bytes"], body_of(made)["bytes"]);
  EXPECT_EQ(backup["last_duration_ms"], body_of(made)["duration_ms"]);
  EXPECT_EQ(backup["last_status"], "ok");
  EXPECT_EQ(backup["last_encrypted"], false);
}

TEST_F(Monitor, StoredBackupFiguresAreReadStrictly) {
  struct Case {
    const char* bytes;
    std::int64_t read;
  };
  // The whole text must be one number with at most one sign. "12 " gives 0 and not 12 because of
  // the blank behind it, and the twenty nines give 0 because they exceed 64 bits.
  const Case cases[] = {{"2048", 2048}, {"-5", -5}, {"+7", 7}, {"12 ", 0}, {"abc", 0}, {"+-3", 0},
                        {"", 0},        {"99999999999999999999", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    put("default", "monitor.last_backup_bytes", c.bytes);
    EXPECT_EQ(status()["backup"]["last_bytes"], c.read);
  }
  // None of these spellings counts as true, so a flag written in another way reads as not
  // encrypted.
  for (const char* flag : {"TRUE", "yes", "1"}) {
    put("default", "monitor.last_backup_encrypted", flag);
    EXPECT_EQ(status()["backup"]["last_encrypted"], false) << flag;
  }
}

TEST_F(Monitor, UptimeCountsWholeSecondsFromTheStartByTheProgramsClock) {
  EXPECT_EQ(status()["uptime_seconds"], 0);
  // 90.7 seconds must read 90: the fraction is dropped, where rounding would give 91.
  clock.advance(90s + 700ms);
  EXPECT_EQ(status()["uptime_seconds"], 90);
  // The difference is now minus 3600 seconds; the answer stops at 0 instead of going negative or
  // wrapping around.
  clock.set(kStart - 1h);  // the clock now reads earlier than the start
  EXPECT_EQ(status()["uptime_seconds"], 0);
}

}  // namespace
}  // namespace brevanto::testing
