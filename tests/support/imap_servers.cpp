/*
 * Gives mail tests IMAP servers to talk to over loopback, with the certificates and messages they
 * need. TestCa makes a throwaway authority and a server certificate with the openssl program, and
 * TrustTestCa makes this process trust it. DovecotServer runs a real Dovecot on a Maildir in its
 * own directory, while ScriptedImapServer answers in-process from a function, so that a test can
 * also script refusals, hang-ups and silence. The TestCa comes first, since both servers take
 * their certificate and key from its files.
 */
#include "support/imap_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/base64.h"

namespace brevanto::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the program in dir, so relative file names in the arguments land there. An exit code other
// than 0 throws with what the tool wrote to its error output.
void run_tool(const fs::path& program, const fs::path& dir, const std::vector<std::string>& arguments) {
  Process process({program, {"PATH=/usr/bin:/bin"}, dir, "", dir / "tool.err", arguments});
  if (process.wait_for_exit(60s) != 0) {
    throw std::runtime_error(program.string() + " failed: " + read_file(dir / "tool.err"));
  }
}

bool tcp_accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Changing a file's owner takes root; without it the function leaves at once, and the files
// already belong to the user that serves the mail. A single file is fine as root, which deliver()
// relies on.
void chown_tree(const fs::path& root, unsigned uid, unsigned gid) {
  if (::geteuid() != 0) return;
  if (::chown(root.c_str(), uid, gid) != 0) throw std::runtime_error("chown failed");
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (::chown(entry.path().c_str(), uid, gid) != 0) throw std::runtime_error("chown failed");
  }
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "3,7" gives 3 and 7. IMAP ranges are not expanded: "3:7" gives 3, as stoul stops at the colon.
std::vector<std::uint32_t> uid_list(const std::string& set) {
  std::vector<std::uint32_t> uids;
  std::stringstream in(set);
  for (std::string piece; std::getline(in, piece, ',');) uids.push_back(static_cast<std::uint32_t>(std::stoul(piece)));
  return uids;
}

}  // namespace

// ---- the CA ----

TestCa::TestCa() {
  const fs::path openssl = "/usr/bin/openssl";
  // The authority signs itself; CA:TRUE and keyCertSign let clients accept it as the issuer of the
  // server certificate below.
  run_tool(openssl, dir_.path(),
           {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key",
            "-out", "ca.pem", "-days", "2", "-subj", "/CN=Brevanto Test CA", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_tool(openssl, dir_.path(),
           {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
            "-out", "server.csr", "-subj", "/CN=localhost"});
  write_file(dir_.file("ext.cnf"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  run_tool(openssl, dir_.path(),
           {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "ext.cnf"});
  // Dovecot's processes read the key as their own users.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
}

TrustTestCa::TrustTestCa(const TestCa& ca) {
  // The old value is copied before setenv, which may invalidate the pointer getenv gave. OpenSSL
  // looks at this variable when it loads its default trust file. It counts for the whole process,
  // so no other thread should be using the environment at this moment.
  if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
  ::setenv("SSL_CERT_FILE", ca.ca_file().c_str(), 1);
}

// Puts back the earlier value, or removes the variable if there was none; an empty value would not
// be the same as an unset one. Nested objects must go in reverse order.
TrustTestCa::~TrustTestCa() {
  if (saved_) {
    ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
}

// ---- dovecot ----

bool DovecotServer::installed() { return fs::exists("/usr/sbin/dovecot"); }

DovecotServer::DovecotServer(const TestCa& ca, const std::string& user, const std::string& password) : user_(user) {
  const fs::path root = dir_.path();
  // The mail and login processes run as other users and must reach their files in here.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  std::string users;
  if (::geteuid() == 0) {
    // Dovecot refuses to serve mail as root.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    mail_uid_ = nobody->pw_uid;
    mail_gid_ = nobody->pw_gid;
  } else {
    // Without root Dovecot cannot switch users, so mail is served under the test's own account,
    // and the login and internal users are set to that account as well.
    mail_uid_ = ::getuid();
    mail_gid_ = ::getgid();
    const passwd* me = ::getpwuid(mail_uid_);
    if (me == nullptr) throw std::runtime_error("unknown own user");
    users = std::string("default_login_user = ") + me->pw_name + "\ndefault_internal_user = " + me->pw_name + "\n";
  }
  port_ = free_loopback_port();
  write_file(root / "passwd", user + ":{PLAIN}" + password + "\n");
  fs::create_directories(root / "mail" / user / "Maildir" / "new");
  fs::create_directories(root / "mail" / user / "Maildir" / "cur");
  fs::create_directories(root / "mail" / user / "Maildir" / "tmp");
  chown_tree(root / "mail", mail_uid_, mail_gid_);
  const std::string r = root.string();
  // Port 0 turns the unencrypted listener off, leaving IMAPS on port_. The empty chroot settings
  // keep those services out of a chroot, which an ordinary user cannot enter. Certificate and key
  // are named by path, so the files of ca must stay in place while Dovecot runs.
  write_file(root / "dovecot.conf",
             "base_dir = " + r + "/run\n" + "state_dir = " + r + "/state\n" + "log_path = " + r + "/dovecot.log\n" +
                 users +
                 "protocols = imap\n"
                 "listen = 127.0.0.1\n"
                 "ssl = required\n"
                 "ssl_cert = <" + ca.cert_file().string() + "\n" + "ssl_key = <" + ca.key_file().string() + "\n" +
                 "auth_mechanisms = plain login\n"
                 "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + r + "/passwd\n}\n" +
                 "userdb {\n  driver = static\n  args = uid=" + std::to_string(mail_uid_) + " gid=" +
                 std::to_string(mail_gid_) + " home=" + r + "/mail/%u\n}\n" +
                 "mail_location = maildir:" + r + "/mail/%u/Maildir\n" +
                 "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
                 "  inet_listener imaps {\n    port = " + std::to_string(port_) + "\n    ssl = yes\n  }\n}\n" +
                 "service anvil {\n  chroot =\n}\n");
  fs::create_directories(root / "state");
  // -F keeps Dovecot in the foreground, so that the Process watched and stopped here is the server
  // itself and not a parent that has already exited.
  process_ = std::make_unique<Process>(ProcessOptions{"/usr/sbin/dovecot",
                                                      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
                                                      root,
                                                      root / "dovecot.out",
                                                      root / "dovecot.err",
                                                      {"-F", "-c", (root / "dovecot.conf").string()}});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The constructor returns once the port accepts connections, so a test can connect right away. A
  // Dovecot that exits ends the wait at once, with its logs in the error, instead of after the
  // full minute.
  while (!tcp_accepts(port_)) {
    if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("dovecot did not start: " + read_file(root / "dovecot.err") +
                               read_file(root / "dovecot.log"));
    }
    std::this_thread::sleep_for(20ms);
  }
}

DovecotServer::~DovecotServer() {
  if (process_) process_->stop();
}

// Follows the Maildir way of delivery: write in tmp, set the owner, then rename into new. The
// rename is atomic, so Dovecot cannot pick up a half-written message or one it may not read. The
// name must be new, as a rename replaces a file of the same name.
void DovecotServer::deliver(const std::string& name, const std::string& message) {
  const fs::path maildir = dir_.path() / "mail" / user_ / "Maildir";
  write_file(maildir / "tmp" / name, message);
  chown_tree(maildir / "tmp" / name, mail_uid_, mail_gid_);
  fs::rename(maildir / "tmp" / name, maildir / "new" / name);
}

// In this layout a folder is a dot directory beside the inbox's own: "Archive" becomes ".Archive",
// with its own cur, new and tmp.
void DovecotServer::add_folder(const std::string& folder) {
  const fs::path maildir = dir_.path() / "mail" / user_ / "Maildir" / ("." + folder);
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
  chown_tree(maildir, mail_uid_, mail_gid_);
}

// ---- the scripted server ----

ScriptedImapServer::ScriptedImapServer(const TestCa& ca, Script script, bool tls) : script_(std::move(script)), tls_(tls) {
  if (tls_) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, ca.cert_file().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, ca.key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot set up the scripted server's TLS");
    }
    ctx_ = ctx;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays 0, so the system picks a free one at bind, and getsockname reads it back into
  // addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts last, since run() uses the listener, the TLS context and the script. The
  // socket already listens by now, so a client that connects early is queued.
  thread_ = std::thread([this] { run(); });
}

ScriptedImapServer::~ScriptedImapServer() {
  // run() sees the flag within about 50 ms and joins its sessions before it ends. Joining it first
  // therefore means that no session still uses the listener or the TLS context when they are
  // released.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  if (ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<std::string> ScriptedImapServer::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void ScriptedImapServer::run() {
  std::vector<std::thread> sessions;
  while (!stop_) {
    pollfd entry{listener_, POLLIN, 0};
    // Waits at most 50 ms for a client, so that stop_ is looked at regularly even when nobody
    // connects.
    if (::poll(&entry, 1, 50) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    // Every connection gets its own thread, so the script may be called from several at once and
    // must guard its own state, as mailbox() does.
    sessions.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
  for (std::thread& session : sessions) session.join();
}

void ScriptedImapServer::serve(int fd) {
  // A read gives up after 50 ms, which lets a session with an idle client notice stop_.
  timeval tick{0, 50 * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  SSL* ssl = nullptr;
  // Tells whether a failed read or handshake step was just the 50 ms running out and is worth
  // repeating. A closed connection, a real error or a stopping server gives false, which ends the
  // session.
  const auto again = [&](int result) {
    if (stop_) return false;
    if (ssl != nullptr) {
      const int err = SSL_get_error(ssl, result);
      return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
    }
    return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  };
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    for (int r = SSL_accept(ssl); r != 1; r = SSL_accept(ssl)) {
      // A client that rejects the certificate ends up here, before any greeting or command.
      if (!again(r)) {
        SSL_free(ssl);
        ERR_clear_error();
        return;
      }
    }
  }
  const auto send = [&](const std::string& text) {
    if (ssl != nullptr) {
      SSL_write(ssl, text.data(), static_cast<int>(text.size()));
    } else {
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
  };
  const auto receive = [&](char* buf, int size) {
    for (;;) {
      const int r = ssl != nullptr ? SSL_read(ssl, buf, size) : static_cast<int>(::recv(fd, buf, size, 0));
      if (r > 0 || !again(r)) return r;
    }
  };
  send("* OK scripted IMAP ready\r\n");
  std::string buffer;
  bool silent = false;
  for (;;) {
    const std::size_t end = buffer.find("\r\n");
    // A read may bring part of a line or several lines, so bytes gather in buffer, and lines
    // already complete are handled before more is read.
    if (end == std::string::npos) {
      char chunk[4096];
      const int n = receive(chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    const std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a test that has the reply will find the command in
      // commands().
      commands_.push_back(line);
    }
    // After Silence the connection stays open and commands are still recorded but get no reply, so
    // the client runs into its own time limit.
    if (silent) continue;
    // "a1 UID SEARCH UNSEEN" splits into tag "a1" and command "UID SEARCH UNSEEN"; a line without
    // a space is all tag, with an empty command.
    const std::size_t space = line.find(' ');
    const std::string tag = line.substr(0, space);
    const std::string command = space == std::string::npos ? "" : line.substr(space + 1);
    const std::optional<Answer> answer = script_(tag, command);
    if (!answer) {
      send(tag + " BAD unknown command\r\n");
      continue;
    }
    send(answer->text);
    if (answer->then == Answer::Then::Close) break;
    if (answer->then == Answer::Then::Silence) silent = true;
  }
  if (ssl != nullptr) SSL_free(ssl);
  ERR_clear_error();
}

ScriptedImapServer::Script ScriptedImapServer::mailbox(std::map<std::uint32_t, std::string> messages, Script overrides) {
  // Messages and mutex are held by shared pointers because a std::function must be copyable;
  // copies of the script and all connections then work on one mailbox.
  auto unseen = std::make_shared<std::map<std::uint32_t, std::string>>(std::move(messages));
  auto lock = std::make_shared<std::mutex>();
  return [unseen, lock, overrides](const std::string& tag, const std::string& command) -> std::optional<Answer> {
    // The overrides go first and may answer any command; nullopt from them falls through to the
    // mailbox. They run outside the mailbox's lock.
    if (overrides) {
      if (auto answer = overrides(tag, command)) return answer;
    }
    std::lock_guard guard(*lock);
    const std::string word = upper(command.substr(0, command.find(' ')));
    const std::string ok = tag + " OK done\r\n";
    if (word == "LOGIN") return Answer{ok};
    if (word == "SELECT") return Answer{"* " + std::to_string(unseen->size()) + " EXISTS\r\n" + tag + " OK [READ-WRITE] selected\r\n"};
    if (word == "LOGOUT") return Answer{"* BYE bye\r\n" + ok, Answer::Then::Close};
    // Lists what is left in ascending UID order, whatever the search criteria say. The UID
    // commands are matched in capitals, unlike LOGIN, SELECT and LOGOUT.
    if (command.starts_with("UID SEARCH")) {
      std::string found = "* SEARCH";
      for (const auto& [uid, _] : *unseen) found += " " + std::to_string(uid);
      return Answer{found + "\r\n" + ok};
    }
    if (command.starts_with("UID FETCH ")) {
      std::string items;
      // In "UID FETCH 3,7 (BODY[])" the set starts at 10 and the next space is at 13, so the three
      // characters "3,7" are read. A UID that is gone is skipped, and the reply still ends in OK.
      for (const std::uint32_t uid : uid_list(command.substr(10, command.find(' ', 10) - 10))) {
        const auto found = unseen->find(uid);
        if (found == unseen->end()) continue;
        // The braces give the byte count of the literal after the line break: "Hi" under UID 3 is
        // announced as {2}. The UID doubles as the sequence number.
        items += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[] {" +
                 std::to_string(found->second.size()) + "}\r\n" + found->second + ")\r\n";
      }
      return Answer{items + ok};
    }
    if (command.starts_with("UID STORE ")) {
      // Any STORE takes the messages out, whichever flags it names, so a later SEARCH no longer
      // lists them, as if they had been marked seen.
      for (const std::uint32_t uid : uid_list(command.substr(10, command.find(' ', 10) - 10))) unseen->erase(uid);
      return Answer{ok};
    }
    return std::nullopt;
  };
}

// ---- mail ----

std::string test_mail(const std::string& from, const std::string& subject, const std::vector<TestPart>& parts,
                      const std::string& date) {
  // An empty from, subject or date leaves its header out altogether, which lets a test make mail
  // that lacks it.
  std::string mail;
  if (!from.empty()) mail += "From: " + from + "\r\n";
  mail += "To: inbox@example.com\r\n";
  if (!subject.empty()) mail += "Subject: " + subject + "\r\n";
  if (!date.empty()) mail += "Date: " + date + "\r\n";
  mail += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"part-boundary\"\r\n\r\n";
  mail += "--part-boundary\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nZie de bijlage.\r\n";
  for (const TestPart& part : parts) {
    mail += "--part-boundary\r\n";
    // An empty content type leaves the header out, and with it the name parameter; the filename
    // then stands in Content-Disposition alone.
    if (!part.content_type.empty()) {
      mail += "Content-Type: " + part.content_type + (part.filename.empty() ? "" : "; name=\"" + part.filename + "\"") + "\r\n";
    }
    mail += "Content-Disposition: attachment" + (part.filename.empty() ? "" : "; filename=\"" + part.filename + "\"") + "\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string encoded = core::base64_encode(part.bytes);
    // MIME allows 76 characters to an encoded line: 100 bytes become 136 characters, sent as lines
    // of 76 and 60. An empty part gets no lines.
    for (std::size_t at = 0; at < encoded.size(); at += 76) mail += encoded.substr(at, 76) + "\r\n";
  }
  return mail + "--part-boundary--\r\n";
}

}  // namespace brevanto::testing
