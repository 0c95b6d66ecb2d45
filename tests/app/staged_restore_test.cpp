// A backup staged through the API of the real server becomes the live database at the next
// start, and not before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "server_process.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using testing::HttpClient;
using testing::TempDir;
using Json = nlohmann::json;

constexpr const char* kRestorePassword = "restore-secret";

// The server's environment on the port, its administrator's password set.
std::vector<std::string> server_env(int port) {
  return {testing::port_env(port), std::string("ADMIN_PASSWORD=") + kRestorePassword};
}

// A signed-in administrator of the server on the port.
class Admin {
 public:
  explicit Admin(int port) : client_(port) {
    const auto reply = client_.post_json("/api/v1/auth/login",
                                         Json{{"username", "admin"}, {"password", kRestorePassword}}.dump());
    if (reply.status == 200) session_ = Json::parse(reply.body).at("session_id");
  }
  bool signed_in() const { return !session_.empty(); }
  testing::HttpResponse post(const std::string& target, const Json& body) const {
    return client_.post_json(target, body.dump(), {{"X-Session-Id", session_}});
  }
  // The setting the tests read back to tell one database from another.
  testing::HttpResponse set_marker(const std::string& value) const {
    return post("/api/v1/settings", {{"key", "restore_marker"}, {"value", value}});
  }
  std::string marker() const {
    const auto reply = client_.get("/api/v1/settings/get?key=restore_marker", {{"X-Session-Id", session_}});
    return reply.status == 200 ? Json::parse(reply.body).value("value", "") : "status " + std::to_string(reply.status);
  }

 private:
  HttpClient client_;
  std::string session_;
};

TEST(StagedRestoreProcess, TheStagedBackupIsLiveAfterTheRestart) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  const std::vector<std::string> env = server_env(port);
  {
    Server first(cwd.path(), env);
    ASSERT_TRUE(first.serving(port)) << first.stderr_text();
    const Admin admin(port);
    ASSERT_TRUE(admin.signed_in());
    ASSERT_EQ(admin.set_marker("in the backup").status, 200);
    const auto made = admin.post("/api/v1/settings/backup-now", Json::object());
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string name = std::filesystem::path(Json::parse(made.body).at("file").get<std::string>()).filename();
    ASSERT_EQ(admin.set_marker("after the backup").status, 200);

    const auto staged = admin.post("/api/v1/settings/backup/restore-from-list", {{"filename", name}});
    ASSERT_EQ(staged.status, 200) << staged.body;
    EXPECT_TRUE(std::filesystem::exists(cwd.file("data/pending_restore.db")));
    EXPECT_EQ(admin.marker(), "after the backup");
  }
  Server second(cwd.path(), env);
  ASSERT_TRUE(second.serving(port)) << second.stderr_text();
  const Admin admin(port);
  ASSERT_TRUE(admin.signed_in());
  EXPECT_EQ(admin.marker(), "in the backup");
  EXPECT_FALSE(std::filesystem::exists(cwd.file("data/pending_restore.db")));
}

// A waiting file that cannot be opened as a database is put aside at the start, and the
// previous database serves again.
TEST(StagedRestoreProcess, ARestoredFileThatCannotBeOpenedGivesThePreviousDatabaseBack) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  const std::vector<std::string> env = server_env(port);
  {
    Server first(cwd.path(), env);
    ASSERT_TRUE(first.serving(port)) << first.stderr_text();
    const Admin admin(port);
    ASSERT_TRUE(admin.signed_in());
    ASSERT_EQ(admin.set_marker("the live books").status, 200);
  }
  // Not a database past its header: what a disk that failed after the staging leaves.
  const std::string broken = std::string("SQLite format 3\0", 16) + std::string(4096, 'x');
  std::ofstream(cwd.file("data/pending_restore.db"), std::ios::binary) << broken;

  Server second(cwd.path(), env);
  ASSERT_TRUE(second.serving(port)) << second.stderr_text();
  const Admin admin(port);
  ASSERT_TRUE(admin.signed_in());
  EXPECT_EQ(admin.marker(), "the live books");
  EXPECT_TRUE(second.logged(cwd.file("brevanto.log"), "Restore teruggedraaid"));
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(cwd.file("data"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("failed_restore_")) kept.push_back(name);
    EXPECT_FALSE(name.starts_with("pre_restore_")) << name;
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(testing::read_file(cwd.file("data") / kept.front()), broken);
  EXPECT_FALSE(std::filesystem::exists(cwd.file("data/pending_restore.db")));
}

}  // namespace
}  // namespace brevanto::app
