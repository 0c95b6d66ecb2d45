// A server killed during a restore upload leaves the upload's temporary file behind; the next
// start removes it, and keeps the files of servers that still run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "server_process.h"
#include "support/raw_connection.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::RawConnection;
using testing::TempDir;
using testing::port_env;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kPassword = "leftover-secret";

// The names in the folder that begin with the prefix.
std::vector<std::string> names_with(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

TEST(UploadLeftovers, TheNextStartRemovesTheFileOfAnUploadItsServerDidNotFinish) {
  TempDir cwd;
  TempDir temp;
  const int port = testing::free_loopback_port();
  const std::vector<std::string> env = {port_env(port), std::string("ADMIN_PASSWORD=") + kPassword,
                                        "TMPDIR=" + temp.path().string()};
  // A file of a server that still runs (this test's own process), and one of nobody's.
  const std::string running = "brevanto_upload_" + std::to_string(::getpid()) + "_abcdef";
  write_file(temp.file(running), "still arriving");
  write_file(temp.file("brevanto_upload_notes.txt"), "not an upload");

  std::string killed_prefix;
  {
    Server server(cwd.path(), env);
    ASSERT_TRUE(server.serving(port)) << server.stderr_text();
    const auto login = HttpClient(port).post_json(
        "/api/v1/auth/login", std::string(R"({"username":"admin","password":")") + kPassword + R"("})");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string session = nlohmann::json::parse(login.body).at("session_id");
    RawConnection upload(port);
    ASSERT_TRUE(upload.send("POST /api/v1/settings/backup/restore HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Session-Id: " +
                            session +
                            "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 1048576\r\n"
                            "Expect: 100-continue\r\n\r\n"));
    // Asked to go on once the body has its file.
    const auto go_on = upload.read_reply(20s);
    ASSERT_TRUE(go_on);
    ASSERT_EQ(go_on->status, 100);
    ASSERT_TRUE(upload.send("--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.db\"\r\n\r\nSQLite"));
    killed_prefix = "brevanto_upload_" + std::to_string(server.pid()) + "_";
    server.kill();
  }
  ASSERT_EQ(names_with(temp.path(), killed_prefix).size(), 1u);

  Server again(cwd.path(), env);
  ASSERT_TRUE(again.serving(port)) << again.stderr_text();
  EXPECT_TRUE(names_with(temp.path(), killed_prefix).empty());
  EXPECT_TRUE(fs::exists(temp.file(running)));
  EXPECT_TRUE(fs::exists(temp.file("brevanto_upload_notes.txt")));
}

}  // namespace
}  // namespace brevanto::app
