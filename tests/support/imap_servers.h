#pragma once
// IMAP servers for the mailbox tests, all on 127.0.0.1 and stopped when they go (also when a
// test fails half-way):
//   TestCa              a CA and a server certificate for "localhost" and 127.0.0.1, made with
//                       the openssl program; TrustTestCa makes the process trust it
//                       (SSL_CERT_FILE) while it lives, so verification stays on.
//   DovecotServer       a real dovecot with its own configuration, passwd-file and maildir in
//                       a temp folder, implicit TLS only.
//   ScriptedImapServer  a small TLS (or plain) server that answers each command line as its
//                       script says, for what a real server does not do on request.
// test_mail builds a MIME message with a text body and base64 attachments.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::testing {

class TestCa {
 public:
  TestCa();  // throws std::runtime_error when openssl fails
  std::filesystem::path ca_file() const { return dir_.file("ca.pem"); }
  std::filesystem::path cert_file() const { return dir_.file("server.pem"); }
  std::filesystem::path key_file() const { return dir_.file("server.key"); }

 private:
  TempDir dir_;
};

class TrustTestCa {
 public:
  explicit TrustTestCa(const TestCa& ca);
  ~TrustTestCa();
  TrustTestCa(const TrustTestCa&) = delete;
  TrustTestCa& operator=(const TrustTestCa&) = delete;

 private:
  std::optional<std::string> saved_;
};

class DovecotServer {
 public:
  // Starts dovecot for one user and waits until it takes connections.
  DovecotServer(const TestCa& ca, const std::string& user, const std::string& password);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  static bool installed();
  int port() const { return port_; }
  // An unseen message in the user's INBOX.
  void deliver(const std::string& name, const std::string& message);
  // A folder of the user (empty).
  void add_folder(const std::string& folder);

 private:
  TempDir dir_;
  std::string user_;
  int port_ = 0;
  unsigned mail_uid_ = 0;
  unsigned mail_gid_ = 0;
  std::unique_ptr<Process> process_;
};

class ScriptedImapServer {
 public:
  struct Answer {
    std::string text;  // sent as it is (CRLF included)
    enum class Then { Go, Silence, Close } then = Then::Go;
  };
  // Called with the tag and the rest of each command line; nothing: the default answer of
  // ScriptedImapServer::mailbox.
  using Script = std::function<std::optional<Answer>(const std::string& tag, const std::string& command)>;

  // tls false: a plain server that greets in clear (the wrong port for the client).
  ScriptedImapServer(const TestCa& ca, Script script, bool tls = true);
  ~ScriptedImapServer();
  ScriptedImapServer(const ScriptedImapServer&) = delete;
  ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;

  int port() const { return port_; }
  // Every command line received (tag and command), over all connections, in order.
  std::vector<std::string> commands() const;
  int connections() const { return connections_; }

  // A script over a mailbox of unseen messages (UID -> raw message): LOGIN, SELECT, UID SEARCH
  // UNSEEN, UID FETCH, UID STORE and LOGOUT answered as a server would; overrides come first.
  static Script mailbox(std::map<std::uint32_t, std::string> messages, Script overrides = {});

 private:
  void run();
  void serve(int fd);

  Script script_;
  bool tls_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

struct TestPart {
  std::string filename;  // empty: no name parameter
  std::string content_type;
  std::string bytes;
};
std::string test_mail(const std::string& from, const std::string& subject, const std::vector<TestPart>& parts,
                      const std::string& date = "Fri, 1 Mar 2024 10:15:00 +0100");

}  // namespace brevanto::testing
