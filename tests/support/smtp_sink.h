#pragma once
// A real SMTP server for tests: tests/support/smtp_sink.py (Debian's aiosmtpd) run as a child
// process on a free 127.0.0.1 port, stopped again when the SmtpSink goes out of scope, and
// with the test process when that dies (support/process.h). Also
// the self-signed certificate for its TLS modes and the settings that point send_email at
// it. Header-only, so that every test program that sends mail can use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/sqlite_storage.h"
#include "support/process.h"

namespace brevanto::testing {

// The build copies the sink beside the test programs, so no source path is compiled in (a
// compiled-in path would keep the compiler cache from sharing objects between checkouts).
inline const std::filesystem::path kSmtpSinkScript =
    std::filesystem::read_symlink("/proc/self/exe").parent_path() / "smtp_sink.py";
// The system's Python, which has aiosmtpd; a python3 earlier on PATH may not.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// Runs a command (argv[0] looked up on PATH) to its end; throws unless it exits with 0.
inline void run_command(const std::vector<std::string>& args) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn_child({args, std::nullopt, {}, null_fd, null_fd});
  ::close(null_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

struct Certificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// A self-signed certificate for 127.0.0.1 (as its subject alternative name), made now.
inline Certificate make_self_signed_certificate(const std::filesystem::path& dir) {
  Certificate c{dir / "sink-cert.pem", dir / "sink-key.pem"};
  run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
               c.key.string(), "-out", c.cert.string()});
  return c;
}

struct SmtpSinkOptions {
  std::string mode = "plain";  // "plain", "starttls" (STARTTLS required) or "tls" (implicit)
  std::string user = "mailer";
  std::string password = "s3cret";
  std::vector<std::string> exclude_mechanisms;  // e.g. {"PLAIN"}
  Certificate certificate;                      // for the TLS modes
  std::string refuse_data;                      // a reply such as "554 5.7.1 Refused": every message refused after DATA
};

class SmtpSink {
 public:
  SmtpSink(const std::filesystem::path& dir, const SmtpSinkOptions& options) : out_(dir / "received.jsonl") {
    std::vector<std::string> args{kSystemPython, kSmtpSinkScript.string(), "--mode", options.mode,
                                  "--user", options.user, "--password", options.password,
                                  "--out", out_.string()};
    for (const auto& m : options.exclude_mechanisms) args.insert(args.end(), {"--exclude-mechanism", m});
    if (!options.refuse_data.empty()) args.insert(args.end(), {"--refuse-data", options.refuse_data});
    if (options.mode != "plain") {
      args.insert(args.end(), {"--cert", options.certificate.cert.string(), "--key", options.certificate.key.string()});
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    try {
      pid_ = spawn_child({args, std::nullopt, {}, fds[1], -1});
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw;
    }
    ::close(fds[1]);
    std::string line;
    try {
      line = read_first_line(fds[0]);
    } catch (...) {
      ::close(fds[0]);
      stop();
      throw;
    }
    ::close(fds[0]);
    port_ = std::stoi(line);
  }
  ~SmtpSink() { stop(); }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }

  // Every message received so far, oldest first.
  std::vector<nlohmann::json> messages() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  static std::string read_first_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("the SMTP sink did not start");
      }
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the SMTP sink ended before it was ready");
      line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  std::filesystem::path out_;
  pid_t pid_ = 0;
  int port_ = 0;
};

inline void set_default_setting(const storage::SqliteStorage& storage, const std::string& key,
                                const std::string& value) {
  auto conn = storage.acquire();
  storage::execute(*conn, "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)",
                   key, value);
}

// Points the smtp_* settings of company "default" at the sink.
inline void configure_smtp(const storage::SqliteStorage& storage, const SmtpSink& sink, const std::string& tls,
                           const SmtpSinkOptions& options, const std::string& from = "Brevanto <backup@example.nl>") {
  set_default_setting(storage, "smtp_host", "127.0.0.1");
  set_default_setting(storage, "smtp_port", std::to_string(sink.port()));
  set_default_setting(storage, "smtp_username", options.user);
  set_default_setting(storage, "smtp_password", options.password);
  set_default_setting(storage, "smtp_from", from);
  set_default_setting(storage, "smtp_tls", tls);
}

}  // namespace brevanto::testing
