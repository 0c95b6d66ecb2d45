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

}  // namespace
}  // namespace brevanto::app
