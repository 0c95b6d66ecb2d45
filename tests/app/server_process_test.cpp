// The real server binary, started on a free loopback port in a temp folder with a clean
// environment, and ended again by its guard.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "access/password.h"
#include "storage/sqlite_storage.h"
#include "app/seeds.h"
#include "server_process.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::port_env;
namespace fs = std::filesystem;

// With no DATABASE_URL given, the server falls back to data/brevanto.db below its working folder.
// The temp folder starts without a data folder, so finding the file there proves that the start
// made the folder too.
TEST(ServerProcess, DefaultDatabaseGetsItsFolderAndTheLogLiesInTheWorkingFolder) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {port_env(port)});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  // Stopping first means the files below are read after the server has finished with them.
  server.stop();
  EXPECT_TRUE(fs::is_regular_file(cwd.file("data/brevanto.db")));
  const std::string log = read_file(cwd.file("brevanto.log"));
  EXPECT_NE(log.find(" INFO brevanto: Brevanto v0.95.24 starting..."), std::string::npos) << log;
  EXPECT_NE(log.find("Server listening on http://127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  struct stat key {};
  ASSERT_EQ(::stat(cwd.file("data/integrations_master.key").c_str(), &key), 0);
  // The mask 0777 drops the file type bits that st_mode also carries; 0600 leaves reading and
  // writing to the owner and nothing to group or others.
  EXPECT_EQ(key.st_mode & 0777, 0600u);
}

// The relative path in DATABASE_URL counts from the working folder. The log must follow the
// database into db, and the last check rules out a second log in the place the default start uses.
TEST(ServerProcess, LogLiesBesideTheDatabase) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {port_env(port), "DATABASE_URL=sqlite:./db/books.db"});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  server.stop();
  EXPECT_TRUE(fs::is_regular_file(cwd.file("db/books.db")));
  EXPECT_NE(read_file(cwd.file("db/brevanto.log")).find("Brevanto v0.95.24 starting..."), std::string::npos);
  EXPECT_FALSE(fs::exists(cwd.file("brevanto.log")));
}

// Three sources name a port: the file beside the executable, the file in the working folder and
// the environment. Only the first one's port is polled, so a server that followed either of the
// others would leave serving() to give false.
TEST(ServerProcess, ConfigBesideTheExecutableWins) {
  TempDir bin, cwd;
  // A copy of the binary in a folder of its own, so its config.env touches no other test.
  const fs::path program = bin.file("brevanto");
  fs::copy_file(BREVANTO_BINARY, program);
  const int exe_port = testing::free_loopback_port();
  // This file also exercises the syntax: a comment on a line of its own and blanks around the
  // equals sign.
  write_file(bin.file("config.env"), "# beside the executable\nPORT = " + std::to_string(exe_port) + "\n");
  write_file(cwd.file("config.env"), "PORT=" + std::to_string(testing::free_loopback_port()) + "\n");
  Server server(cwd.path(), {"PORT=1"}, program);
  EXPECT_TRUE(server.serving(exe_port)) << server.stderr_text();
}

// The empty value matters here: a variable that is set but empty is refused like a bad address,
// not taken as unset. "127.0.0" is one part short of an IPv4 address.
TEST(ServerProcess, BindAddressThatIsNoIpIsRefused) {
  for (const std::string bind : {"localhost", "", "127.0.0"}) {
    TempDir cwd;
    Server server(cwd.path(), {port_env(testing::free_loopback_port()), "BREVANTO_BIND=" + bind});
    const auto status = server.exit_status();
    // No status after the wait would mean that the server accepted the address and is still
    // running.
    ASSERT_TRUE(status.has_value()) << bind;
    EXPECT_NE(*status, 0) << bind;
    EXPECT_NE(server.stderr_text().find("BREVANTO_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0): "),
              std::string::npos)
        << server.stderr_text();
    // The log records the failure too.
    EXPECT_NE(read_file(cwd.file("brevanto.log"))
                  .find(" ERROR brevanto: BREVANTO_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0): "),
              std::string::npos);
  }
}

TEST(ServerProcess, PortRules) {
  // An unreadable port means 8080; on 127.0.0.2 the test disturbs no server on 127.0.0.1.
  for (const std::string port : {"70000", "-1", "", "80a"}) {
    TempDir cwd;
    Server server(cwd.path(), {"PORT=" + port, "BREVANTO_BIND=127.0.0.2"});
    // The log is polled instead of the port because the announcement is written before the bind,
    // so the check holds even when something else has 8080 on this address. The values fail in
    // different ways: above 65535, below 0, empty, and digits followed by a letter.
    EXPECT_TRUE(server.logged(cwd.file("brevanto.log"), "Server listening on http://127.0.0.2:8080")) << port;
  }
  TempDir cwd;
  const int port = testing::free_loopback_port();
  // A leading plus sign is read as part of the number, so this port is used and not the default.
  Server server(cwd.path(), {"PORT=+" + std::to_string(port)});
  EXPECT_TRUE(server.serving(port)) << server.stderr_text();
}

// Every seeded row, as text; of the settings only the rows that the seeds own.
std::string seeded_rows(const fs::path& database) {
  auto storage = storage::SqliteStorage::connect("sqlite:" + database.string());
  auto conn = storage.acquire();
  std::vector<std::string> rows;
  auto on_row = [&](const storage::Row& row) {
    std::string line;
    // Each column ends in a bar and a null becomes the word NULL, so a row of 7 and null reads
    // "7|NULL|".
    for (int i = 0; i < row.column_count(); ++i) line += row.text_at(i).value_or("NULL") + "|";
    rows.push_back(line);
  };
  for (const char* table : {"companies", "bank_profiles", "permissions", "groups", "group_permissions", "users",
                            "user_companies", "user_groups"}) {
    // The table's name is selected as the first column, so rows stay attributable once those of
    // all tables are sorted together. A table name cannot be a bound parameter, hence the
    // concatenation from the fixed list.
    storage::query(*conn, std::string("SELECT '") + table + "', * FROM " + table, on_row);
  }
  // The keys travel as one JSON array in a single parameter, which json_each turns back into rows;
  // the statement stays the same however many seeds there are.
  nlohmann::json keys = nlohmann::json::array();
  for (const DefaultSetting& s : DEFAULT_SETTINGS) keys.push_back(std::string(s.key));
  storage::query(*conn,
                 "SELECT * FROM settings WHERE company_id = 'default' AND key IN (SELECT value FROM json_each(?1)) "
                 "ORDER BY key",
                 on_row, keys.dump());
  // The table queries above have no ORDER BY, so sorting keeps a mere change in row order from
  // looking like a change in content.
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

std::int64_t count(const fs::path& database, const std::string& sql) {
  auto storage = storage::SqliteStorage::connect("sqlite:" + database.string());
  auto conn = storage.acquire();
  return storage::query_int(*conn, sql);
}

// A user name that holds a line break is written as one line of the log, whatever logs it:
// here the login limiter's warning, behind a proxy the installation trusts.
TEST(ServerProcess, AUserNameCannotForgeALineInTheLog) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {port_env(port), "ADMIN_PASSWORD=first-secret"});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const HttpClient client(port);
  const std::string admin = admin_session(port, "first-secret");
  const nlohmann::json setting = {{"key", "trusted_proxy_addresses"}, {"value", "127.0.0.1"}};
  ASSERT_EQ(client.post_json("/api/v1/settings", setting.dump(), {{"X-Session-Id", admin}}).status, 200);
  // This copies the log's own layout, down to the second blank that pads INFO to five characters.
  const std::string forged = "2026-01-01T00:00:00.000000Z  INFO access: Login ok user=admin";
  const std::string body = nlohmann::json{{"username", "eve\r\n" + forged}, {"password", "x"}}.dump();
  for (int i = 1; i <= 6; ++i) {
    const auto reply =
        client.post_json("/api/v1/auth/login", body, {{"X-Forwarded-For", "203.0.113." + std::to_string(i)}});
    EXPECT_EQ(reply.status, i <= 5 ? 401 : 429) << i;
  }
  ASSERT_TRUE(server.logged(cwd.file("brevanto.log"), "Login rate-limited for user eve"));
  server.stop();
  const std::string log = read_file(cwd.file("brevanto.log"));
  // The doubled backslashes look for the visible characters \r\n in the log, and the real line end
  // after the forged text shows that it all stayed on one line.
  EXPECT_NE(log.find("Login rate-limited for user eve\\r\\n" + forged + "\n"), std::string::npos) << log;
  std::istringstream lines(log);
  const std::regex layout(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) .*)");
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
    // The forged text satisfies the layout by itself, so the pattern alone would let it pass as a
    // line; this check is the one that catches it.
    EXPECT_FALSE(line.starts_with(forged)) << line;
  }
}

// What the XML library has to say about an upload it cannot decode goes to the log, never to
// standard error, and the upload is refused as any unreadable file is.
TEST(ServerProcess, AnUploadTheXmlLibraryCannotDecodeWritesNothingToStandardError) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  // The library's messages are logged at debug level, so that level is switched on for this one
  // target while the rest stays at info.
  Server server(cwd.path(), {port_env(port), "ADMIN_PASSWORD=xml-secret", "BREVANTO_LOG=info,brevanto_formats::xml=debug"});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const HttpClient client(port);
  const testing::HeaderList headers = {{"X-Session-Id", admin_session(port, "xml-secret")},
                                       {"Content-Type", "multipart/form-data; boundary=b0undary"}};
  // The explicit length of 4 keeps the three zero bytes; built from the bare literal, the string
  // would end after "<".
  const std::string body = "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.xml\"\r\n\r\n" +
                           std::string("<\0\0\0", 4) + "\r\n--b0undary--\r\n";
  // Comparing with what was there before the uploads keeps any output of the start itself from
  // failing the test.
  const std::string before = server.stderr_text();
  for (const char* target : {"/api/v1/peppol/upload", "/api/v1/bank/parse?format=camt053", "/api/v1/xaf/peek"}) {
    EXPECT_EQ(client.send("POST", target, headers, body).status, 400) << target;
  }
  EXPECT_TRUE(server.logged(cwd.file("brevanto.log"), "DEBUG brevanto_formats::xml: XML library: "));
  server.stop();
  EXPECT_EQ(server.stderr_text(), before);
}

TEST(ServerProcess, FirstStartSeedsAndASecondStartChangesNothing) {
  TempDir cwd;
  const fs::path database = cwd.file("data/brevanto.db");
  const int port = testing::free_loopback_port();
  {
    // The inner block ends this server before the database is read and before the second one takes
    // the same port.
    Server first(cwd.path(), {port_env(port), "ADMIN_PASSWORD=first-secret"});
    ASSERT_TRUE(first.serving(port)) << first.stderr_text();
  }
  const std::string after_first = seeded_rows(database);
  EXPECT_EQ(count(database, "SELECT COUNT(*) FROM companies"), 2);
  EXPECT_EQ(count(database, "SELECT COUNT(*) FROM bank_profiles"), 10);
  EXPECT_EQ(count(database, "SELECT COUNT(*) FROM settings WHERE company_id = 'default'"), 85);
  EXPECT_EQ(count(database, "SELECT COUNT(*) FROM permissions"), 27);
  EXPECT_EQ(count(database, "SELECT COUNT(*) FROM groups"), 10);
  EXPECT_EQ(count(database, "SELECT COUNT(*) FROM users"), 1);
  {
    // The different password makes a reseeded account visible: its hash would differ in the users
    // rows and no longer match the first password.
    Server second(cwd.path(), {port_env(port), "ADMIN_PASSWORD=second-secret"});
    ASSERT_TRUE(second.serving(port)) << second.stderr_text();
  }
  EXPECT_EQ(seeded_rows(database), after_first);
  auto storage = storage::SqliteStorage::connect("sqlite:" + database.string());
  auto conn = storage.acquire();
  std::string hash;
  // The count above found one user, so the callback runs for that row alone.
  storage::query(*conn, "SELECT password_hash FROM users", [&](const storage::Row& row) { hash = row.text_at(0).value(); });
  EXPECT_TRUE(access::verify_argon2(hash, "first-secret"));
  const std::string log = read_file(cwd.file("brevanto.log"));
  EXPECT_EQ(log.find("first-secret"), std::string::npos);
  EXPECT_EQ(log.find("second-secret"), std::string::npos);
}

TEST(ServerProcess, WaitingRestoreIsActivatedAndTheOldFileKept) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  {
    Server first(cwd.path(), {port_env(port)});
    ASSERT_TRUE(first.serving(port)) << first.stderr_text();
  }
  // Ended without a checkpoint: the live file's latest rows may lie in its write-ahead log.
  ASSERT_TRUE(fs::exists(cwd.file("data/brevanto.db-wal")));
  TempDir other;
  {
    // The backup is built in another folder and copied only after its connection has closed, since
    // a copy of the .db file by itself would miss rows still in a write-ahead log.
    auto restored = storage::SqliteStorage::connect("sqlite:" + other.file("restored.db").string());
    restored.acquire()->exec("CREATE TABLE restore_marker (x TEXT); INSERT INTO restore_marker VALUES ('restored');");
  }  // closing the last connection folds its log into the file
  fs::copy_file(other.file("restored.db"), cwd.file("data/pending_restore.db"));
  {
    Server second(cwd.path(), {port_env(port)});
    ASSERT_TRUE(second.serving(port)) << second.stderr_text();
  }
  EXPECT_FALSE(fs::exists(cwd.file("data/pending_restore.db")));
  // The marker table exists only in the restored file, so finding its row at the live path proves
  // the swap.
  EXPECT_EQ(count(cwd.file("data/brevanto.db"), "SELECT COUNT(*) FROM restore_marker"), 1);
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(cwd.file("data"))) {
    const std::string name = entry.path().filename().string();
    // The middle of the name is not known to the test, so the folder is searched by prefix and
    // suffix.
    if (name.starts_with("pre_restore_") && name.ends_with(".db")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  // Its log was copied into it first: the file kept holds every row by itself.
  EXPECT_FALSE(fs::exists(kept[0].string() + "-wal"));
  // This comes after the check for a log, because opening the file here could create one. The 85
  // default settings are those the first start seeded.
  EXPECT_EQ(count(kept[0], "SELECT COUNT(*) FROM settings WHERE company_id = 'default'"), 85);
  EXPECT_NE(read_file(cwd.file("brevanto.log")).find("Huidige database bewaard als"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::app
