// The restart of the real server binary: the old process ends with 0 and its helper starts a
// new one on the same port that holds nothing of the old; without a runnable executable the
// server refuses and keeps running. The test program adopts the helper (it becomes the
// helper's parent when the old server ends), so it can end the new server again, also when a
// test fails half-way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "server_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "restart-secret";

// Makes this program the parent of every orphaned descendant, and ends those (by pid) when it
// goes.
class Adopted {
 public:
  Adopted() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Adopted() {
    for (const pid_t pid : children()) {
      ::kill(pid, SIGTERM);
      if (!reaped(pid, 5s)) {
        ::kill(pid, SIGKILL);
        reaped(pid, 5s);
      }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  Adopted(const Adopted&) = delete;
  Adopted& operator=(const Adopted&) = delete;

  // The processes whose parent this program is.
  static std::set<pid_t> children() {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_file(entry.path() / "stat");
      const std::size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) {
        found.insert(std::stoi(name));
      }
    }
    return found;
  }

 private:
  static bool reaped(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

pid_t monitored_pid(int port, const std::string& session) {
  const auto reply = HttpClient(port).get("/api/v1/monitor/status", {{"X-Session-Id", session}});
  if (reply.status != 200) throw std::runtime_error("monitor: " + reply.body);
  return nlohmann::json::parse(reply.body).at("process").at("pid").get<pid_t>();
}

// True once a request on the port is answered within the deadline.
bool answers(int port, std::chrono::seconds deadline) {
  HttpClient client(port);
  client.set_timeout(1s);
  for (const auto until = Clock::now() + deadline; Clock::now() < until;) {
    try {
      if (client.get("/api/v1/settings/version").status == 200) return true;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The sockets and pipes a process holds ("socket:[123]"), by descriptor.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> links;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error) links[std::stoi(entry.path().filename().string())] = target;
  }
  return links;
}

std::string proc_text(pid_t pid, const char* file) { return read_file("/proc/" + std::to_string(pid) + "/" + file); }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RestartProcess, TheOldProcessEndsAndTheHelperStartsANewOneOnTheSamePort) {
  Adopted adopted;
  TempDir cwd;
  const int port = testing::free_loopback_port();
  // The server takes no arguments (any other than --help or --version ends it at once).
  Server old(cwd.path(), {"PORT=" + std::to_string(port), std::string("ADMIN_PASSWORD=") + kPassword});
  ASSERT_TRUE(old.serving(port)) << old.stderr_text();
  const std::string session = admin_session(port, kPassword);
  const pid_t old_pid = monitored_pid(port, session);
  const std::string old_environment = proc_text(old_pid, "environ");
  const std::string old_arguments = proc_text(old_pid, "cmdline");
  std::set<std::string> old_handles;  // the old process's sockets and pipes
  for (const auto& [fd, target] : descriptors(old_pid)) {
    if (target.starts_with("socket:") || target.starts_with("pipe:")) old_handles.insert(target);
  }
  ASSERT_FALSE(old_handles.empty());

  const auto reply = HttpClient(port).post_json("/api/v1/settings/restart", "{}", {{"X-Session-Id", session}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"status":"restarting","message":"Server-proces sluit af; zelf-respawn-helper is gestart. )"
            R"(UI ververst zichzelf zodra de server weer reageert."})");
  EXPECT_EQ(old.exit_status(), 0);

  ASSERT_TRUE(answers(port, 30s)) << read_file(cwd.file("brevanto.log"));
  const pid_t new_pid = monitored_pid(port, admin_session(port, kPassword));
  EXPECT_NE(new_pid, old_pid);
  EXPECT_EQ(Adopted::children(), std::set<pid_t>{new_pid});  // the helper became the new server
  EXPECT_EQ(proc_text(new_pid, "environ"), old_environment);
  EXPECT_EQ(proc_text(new_pid, "cmdline"), old_arguments);
  const auto new_descriptors = descriptors(new_pid);
  for (const auto& [fd, target] : new_descriptors) {
    EXPECT_EQ(old_handles.count(target), 0u) << "descriptor " << fd << " " << target;
  }
  for (const int standard : {0, 1, 2}) EXPECT_EQ(new_descriptors.at(standard), "/dev/null") << standard;

  const std::string log = read_file(cwd.file("brevanto.log"));
  EXPECT_NE(log.find("restart_app: admin requested process restart"), std::string::npos) << log;
  EXPECT_NE(log.find("restart helper spawned via /bin/sh"), std::string::npos) << log;
  EXPECT_NE(log.find("restart_app: exiting now"), std::string::npos) << log;
  EXPECT_EQ(occurrences(log, "Brevanto v0.95.24 starting..."), 2u) << log;
}

TEST(RestartProcess, WithoutARunnableExecutableTheServerRefusesAndKeepsRunning) {
  Adopted adopted;
  TempDir bin, cwd;
  const fs::path program = bin.file("brevanto");
  fs::copy_file(BREVANTO_BINARY, program);
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {"PORT=" + std::to_string(port), std::string("ADMIN_PASSWORD=") + kPassword}, program);
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const std::string session = admin_session(port, kPassword);
  ASSERT_EQ(::chmod(program.c_str(), 0), 0);  // the running process is not disturbed, a new start would fail

  const auto reply = HttpClient(port).post_json("/api/v1/settings/restart", "{}", {{"X-Session-Id", session}});
  EXPECT_EQ(reply.status, 500) << reply.body;
  EXPECT_EQ(nlohmann::json::parse(reply.body).at("error_key"), "error.internal");
  // Half a second would end an accepted restart; well past that it still runs and answers.
  EXPECT_EQ(server.exit_status(3s), std::nullopt);
  EXPECT_EQ(HttpClient(port).get("/api/v1/settings/version").status, 200);
  EXPECT_EQ(Adopted::children().size(), 1u);  // the server alone: no helper was left behind

  const std::string log = read_file(cwd.file("brevanto.log"));
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("restart helper spawn failed: cannot run " + program.string()), std::string::npos) << log;
  EXPECT_EQ(log.find("restart_app: exiting now"), std::string::npos) << log;
}

}  // namespace
}  // namespace brevanto::app
