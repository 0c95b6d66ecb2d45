// The outside programs that read uploaded files end with the server: a reader still at work
// when the real server binary is killed outright is gone moments later.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server_process.h"
#include "support/http_client.h"
#include "support/png_header.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kReaderPassword = "reader-secret";

// A process that ended but was not collected yet (a zombie) no longer runs.
bool process_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// Waits until the condition holds or the bound passes; the bound only allows for a busy machine.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A reader that outlived a test is ended all the same.
struct ReaderGuard {
  pid_t pid = 0;
  ~ReaderGuard() {
    if (pid > 0 && process_runs(pid)) ::kill(pid, SIGKILL);
  }
};

TEST(OutsideProgramsProcess, AReaderAtWorkEndsWhenTheServerIsKilled) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  const fs::path pid_file = cwd.file("reader.pid");
  // A stand-in for tesseract: it answers the presence test, then notes its process id and
  // waits, as a reader on a large picture would; exec keeps its id and its parent-death signal.
  const fs::path program = cwd.file("tesseract");
  testing::write_file(program, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'tesseract 9.9.9'; exit 0; fi\n"
                               "echo $$ > '" + pid_file.string() + ".new' && mv '" + pid_file.string() + ".new' '" +
                               pid_file.string() + "'\nexec sleep 600\n");
  fs::permissions(program, fs::perms::owner_all);

  ReaderGuard reader;
  std::optional<std::jthread> request;  // ends after the server goes, whose end ends the request
  Server server(cwd.path(), {testing::port_env(port), std::string("ADMIN_PASSWORD=") + kReaderPassword});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const testing::HeaderList session = {{"X-Session-Id", admin_session(port, kReaderPassword)}};
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"ocr_enabled", "true"}, {"ocr_engine", "tesseract"}, {"ocr_binary_path", program.string()}}) {
    const auto saved = HttpClient(port).post_json("/api/v1/settings", Json{{"key", key}, {"value", value}}.dump(), session);
    ASSERT_EQ(saved.status, 200) << saved.body;
  }

  request.emplace([port, session] {
    HttpClient uploader(port);
    uploader.set_timeout(5min);
    try {
      testing::HeaderList headers = session;
      headers.emplace_back("Content-Type", "multipart/form-data; boundary=b");
      uploader.send("POST", "/api/v1/ocr/extract", headers,
                    "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bon.png\"\r\n\r\n" +
                        testing::png_header(800, 600) + "\r\n--b--\r\n");
    } catch (const std::exception&) {
      // The server went away under the request, as it should.
    }
  });
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }, 60s)) << server.stderr_text();
  reader.pid = std::stoi(testing::read_file(pid_file));
  ASSERT_TRUE(process_runs(reader.pid));

  server.kill();
  EXPECT_TRUE(eventually([&] { return !process_runs(reader.pid); }, 20s));
  EXPECT_TRUE(server.exit_status().has_value());
}

}  // namespace
}  // namespace brevanto::app
