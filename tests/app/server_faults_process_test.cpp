// The real server when the machine fails under it: the database folder removed while it runs,
// a log file it cannot write, and too few descriptors for the connections that come.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "server_process.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::RawConnection;
using testing::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kFaultsPassword = "faults-secret";

std::vector<std::string> faults_env(int port) {
  return {testing::port_env(port), std::string("ADMIN_PASSWORD=") + kFaultsPassword};
}

TEST(ServerFaults, WritesIntoADatabaseFolderRemovedUnderTheServerAreRefusedAndReadsGoOn) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), faults_env(port));
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const HttpClient client(port);
  const testing::HeaderList as_admin = {{"X-Session-Id", admin_session(port, kFaultsPassword)}};
  const auto set_marker = [&](const std::string& value) {
    return client.post_json("/api/v1/settings", Json{{"key", "fault_marker"}, {"value", value}}.dump(), as_admin);
  };
  ASSERT_EQ(set_marker("kept").status, 200);

  fs::remove_all(cwd.file("data"));
  const auto refused = set_marker("lost");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(Json::parse(refused.body).value("error_key", ""), "error.storage_gone") << refused.body;
  const auto read = client.get("/api/v1/settings/get?key=fault_marker", as_admin);
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(Json::parse(read.body).value("value", ""), "kept");
  EXPECT_NE(server.stderr_text().find("The database file ./data/brevanto.db is no longer the file the server opened "
                                      "(it was removed): every write is refused from now on, reads go on."),
            std::string::npos)
      << server.stderr_text();
}

TEST(ServerFaults, ALogFileThatCannotBeWrittenIsNamedOnStandardError) {
  TempDir cwd;
  fs::create_directories(cwd.file("brevanto.log"));  // a folder where the file would go
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), faults_env(port));
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  EXPECT_EQ(server.stderr_text().rfind("Cannot write the log file ./brevanto.log (", 0), 0u)
      << server.stderr_text();
}

// Past the descriptors the process may open, a connection is accepted on the one kept in
// reserve and told to come back, instead of waiting in the queue; once connections close the
// server serves again.
TEST(ServerFaults, AConnectionBeyondTheDescriptorsIsAnsweredBusy) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  std::vector<std::string> env = faults_env(port);
  env.push_back("BREVANTO_HEADER_TIMEOUT_SECS=600");  // the held connections stay while the test runs
  Server server(cwd.path(), env);
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();

  const auto open_now = static_cast<rlim_t>(std::distance(
      fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd"), fs::directory_iterator()));
  rlimit limit{};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = open_now + 8;
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  // Connections that send nothing hold a descriptor each, eight at a time, until a request is
  // answered busy: the count above may have caught descriptors the server held only for a
  // moment (a loop's statements, a log file being turned over), which leave it more room.
  std::vector<std::unique_ptr<RawConnection>> held;
  std::optional<testing::HttpResponse> reply;
  while (held.size() < 512) {
    for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<RawConnection>(port));
    RawConnection late(port);
    ASSERT_TRUE(late.send("GET /api/v1/settings/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    reply = late.read_reply(20s);
    ASSERT_TRUE(reply.has_value()) << server.stderr_text();
    if (reply->status != 200) break;
  }
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->header("retry-after"), "1");
  EXPECT_EQ(Json::parse(reply->body).value("error_key", ""), "error.server_busy") << reply->body;

  held.clear();
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    try {
      status = HttpClient(port).get("/api/v1/settings/version").status;
    } catch (const std::exception&) {
      status = 0;
    }
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace brevanto::app
