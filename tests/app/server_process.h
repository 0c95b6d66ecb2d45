#pragma once
// The real server binary, started in a folder of the test's with exactly the environment
// given, and ended again (SIGTERM, then SIGKILL) when the object goes, also when a test fails.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"

namespace brevanto::app {

class Server {
 public:
  Server(const std::filesystem::path& cwd, std::vector<std::string> env,
         const std::filesystem::path& program = BREVANTO_BINARY, std::vector<std::string> arguments = {})
      : cwd_(cwd),
        process_(testing::ProcessOptions{program, std::move(env), cwd, cwd / "stdout.txt", cwd / "stderr.txt",
                                         std::move(arguments)}) {}

  // True once a request on the port is answered; false when the process ends or 20 s pass.
  bool serving(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    testing::HttpClient client(port);
    client.set_timeout(std::chrono::seconds(1));
    while (std::chrono::steady_clock::now() < deadline && process_.running()) {
      try {
        client.get("/api/v1/settings/version");
        return true;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return false;
  }
  // True once the file holds the text; false when the process ends first or 20 s pass.
  bool logged(const std::filesystem::path& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (testing::read_file(file).find(text) != std::string::npos) return true;
      if (!process_.running()) return testing::read_file(file).find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The exit status, or nothing while it still runs after the wait.
  std::optional<int> exit_status(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    return process_.wait_for_exit(wait);
  }
  std::string stderr_text() const { return testing::read_file(cwd_ / "stderr.txt"); }
  void stop() { process_.stop(); }
  void kill() { process_.kill(); }
  pid_t pid() const { return process_.pid(); }

 private:
  std::filesystem::path cwd_;
  testing::Process process_;
};

// The session of the administrator "admin" of a server started with ADMIN_PASSWORD=password.
// Throws std::runtime_error when the login fails.
inline std::string admin_session(int port, const std::string& password) {
  const auto reply = testing::HttpClient(port).post_json(
      "/api/v1/auth/login", nlohmann::json{{"username", "admin"}, {"password", password}}.dump());
  if (reply.status != 200) throw std::runtime_error("login failed: " + reply.body);
  return nlohmann::json::parse(reply.body).at("session_id");
}

}  // namespace brevanto::app
