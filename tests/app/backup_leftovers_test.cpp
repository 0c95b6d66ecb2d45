// A server killed while it took a backup or staged a restore leaves its scratch files beside the
// database and in the backup folder; the next start removes them, and keeps the files of
// processes that still run and every other name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "server_process.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(BackupLeftovers, TheNextStartRemovesWhatAKilledBackupOrRestoreStagingLeft) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  const std::vector<std::string> env = {testing::port_env(port)};
  std::string killed;
  {
    Server server(cwd.path(), env);
    ASSERT_TRUE(server.serving(port)) << server.stderr_text();
    server.kill();
    killed = std::to_string(server.pid());
  }
  const std::string running = std::to_string(::getpid());
  const fs::path data = cwd.file("data");
  const fs::path backups = data / "backups";
  fs::create_directories(backups);
  const std::vector<fs::path> removed = {data / (".brevanto_snapshot_" + killed + "_abcdef"),
                                         data / (".brevanto_snapshot_" + killed + "_abcdef-journal"),
                                         data / (".pending_restore_" + killed + "_ghijkl"),
                                         backups / (".brevanto_snapshot_" + killed + "_mnopqr"),
                                         backups / (".brevanto_snapshot_" + killed + "_mnopqr-journal"),
                                         backups / (".brevanto_encrypted_" + killed + "_stuvwx")};
  const std::vector<fs::path> kept = {data / (".pending_restore_" + running + "_abcdef"),
                                      backups / (".brevanto_snapshot_" + running + "_abcdef"),
                                      data / ".brevanto_snapshot_abcdef", backups / "brevanto_2026-01-02_03-04.db"};
  for (const fs::path& file : removed) write_file(file, "left");
  for (const fs::path& file : kept) write_file(file, "in use");

  Server again(cwd.path(), env);
  ASSERT_TRUE(again.serving(port)) << again.stderr_text();
  for (const fs::path& file : removed) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_NE(testing::read_file(cwd.file("brevanto.log")).find("Removed 6 scratch files left by a server"),
            std::string::npos);
}

}  // namespace
}  // namespace brevanto::app
