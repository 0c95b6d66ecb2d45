// The real binary's own start: a start on an up-to-date file at rest writes nothing to it, a
// start that fails leaves the failure in its log as well as on standard error, a start-up value
// that does not read is named with the default used, and --help, --version and an unknown
// argument answer without starting a server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server_process.h"
#include "storage/sqlite_storage.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// A port on 127.0.0.1 that this object listens on while it lives.
class TakenPort {
 public:
  TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on a loopback port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

std::string last_line(const std::string& text) {
  const std::string trimmed = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

// The file as a copy taken while the server is stopped holds it: the write-ahead log folded in.
void bring_to_rest(const fs::path& database) {
  {
    const storage::SqliteStorage storage = storage::SqliteStorage::connect("sqlite:" + database.string());
    storage.acquire();  // the last connection to close folds the log into the file
  }
  ASSERT_FALSE(fs::exists(database.string() + "-wal"));
}

TEST(StartupProcess, AStartOnAnUpToDateFileAtRestWritesNothingToIt) {
  TempDir cwd;
  const fs::path database = cwd.file("data/brevanto.db");
  const int port = testing::free_loopback_port();
  {
    Server first(cwd.path(), {testing::port_env(port), "ADMIN_PASSWORD=rest-secret"});
    ASSERT_TRUE(first.serving(port)) << first.stderr_text();
    // A company made while the server runs.
    const auto made = testing::HttpClient(port).post_json(
        "/api/v1/companies", nlohmann::json{{"id", "bakkerij"}, {"name", "Bakkerij De Korst"}}.dump(),
        {{"X-Session-Id", admin_session(port, "rest-secret")}});
    ASSERT_EQ(made.status, 200) << made.body;
  }
  bring_to_rest(database);
  const std::string at_rest = read_file(database);
  ASSERT_FALSE(at_rest.empty());
  {
    Server second(cwd.path(), {testing::port_env(port), "ADMIN_PASSWORD=rest-secret"});
    ASSERT_TRUE(second.serving(port)) << second.stderr_text();
  }
  EXPECT_TRUE(read_file(database) == at_rest);
  // Nothing waits in the write-ahead log either.
  const fs::path wal = database.string() + "-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

TEST(StartupProcess, AStartOnATakenPortLogsItsFailureAndEndsWithStatusOne) {
  const TakenPort taken;
  TempDir cwd;
  Server server(cwd.path(), {testing::port_env(taken.port())});
  const auto status = server.exit_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  const std::string where = "127.0.0.1:" + std::to_string(taken.port());
  EXPECT_EQ(server.stderr_text().rfind("Failed to bind address: ", 0), 0u) << server.stderr_text();
  const std::string log = read_file(cwd.file("brevanto.log"));
  EXPECT_NE(log.find("Server listening on http://" + where), std::string::npos) << log;
  // The announcement is followed by the failure, the last word of the log.
  EXPECT_NE(last_line(log).find(" ERROR brevanto: Failed to bind address: "), std::string::npos) << log;
  const std::string said = server.stderr_text().substr(0, server.stderr_text().find('\n'));
  EXPECT_NE(log.find(said), std::string::npos) << log;
}

TEST(StartupProcess, APortThatDoesNotReadIsNamedWithTheDefaultUsed) {
  const std::string comment_hint = " (config.env takes no comment behind a value: put it on a line of its own)";
  const struct {
    std::string line;
    std::string said;
  } cases[] = {
      {"PORT=abc", "PORT value \"abc\" is not a port number from 0 to 65535; the default 8080 is used"},
      {"PORT=58363 # mijn poort",
       "PORT value \"58363 # mijn poort\" is not a port number from 0 to 65535; the default 8080 is used" +
           comment_hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir cwd;
    // On 127.0.0.3, whatever holds 8080 on 127.0.0.1; the naming comes before any bind.
    write_file(cwd.file("config.env"), c.line + "\nBREVANTO_BIND=127.0.0.3\n");
    Server server(cwd.path(), {});
    ASSERT_TRUE(server.logged(cwd.file("brevanto.log"), "Server listening on http://127.0.0.3:8080"))
        << server.stderr_text();
    server.stop();
    EXPECT_NE(read_file(cwd.file("brevanto.log")).find(" WARN brevanto: " + c.said + "\n"), std::string::npos)
        << read_file(cwd.file("brevanto.log"));
    EXPECT_NE(server.stderr_text().find(c.said + "\n"), std::string::npos) << server.stderr_text();
  }
}

TEST(StartupProcess, HelpVersionAndUnknownArgumentsPrintAndEndWithoutStarting) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out_starts_with;
    std::string err_starts_with;
  } cases[] = {
      {{"--help"}, 0, "Usage: brevanto [--help | --version]\n", ""},
      {{"-h"}, 0, "Usage: brevanto [--help | --version]\n", ""},
      {{"--version"}, 0, "Brevanto v0.95.24\n", ""},
      {{"-V"}, 0, "Brevanto v0.95.24\n", ""},
      // A misspelt option must not start a server that looks as if it were meant.
      {{"--verison"}, 2, "", "Unknown argument: --verison\nUsage: brevanto [--help | --version]\n"},
      {{"--help", "serve"}, 2, "", "Unknown argument: serve\nUsage: brevanto [--help | --version]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    TempDir cwd;
    Server server(cwd.path(), {testing::port_env(testing::free_loopback_port())}, BREVANTO_BINARY, c.arguments);
    const auto status = server.exit_status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    const std::string printed = read_file(cwd.file("stdout.txt"));
    if (c.out_starts_with.empty()) {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed.rfind(c.out_starts_with, 0), 0u) << printed;
    }
    if (c.err_starts_with.empty()) {
      EXPECT_EQ(server.stderr_text(), "");
    } else {
      EXPECT_EQ(server.stderr_text().rfind(c.err_starts_with, 0), 0u) << server.stderr_text();
    }
    // Nothing was opened: no log, no database.
    EXPECT_FALSE(fs::exists(cwd.file("brevanto.log")));
    EXPECT_FALSE(fs::exists(cwd.file("data")));
  }
}

}  // namespace
}  // namespace brevanto::app
