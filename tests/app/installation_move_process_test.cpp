// An installation moved to another machine with the real server binary: an encrypted backup
// carries the secrets' key, so on a second installation (with a key of its own) the restored
// two-factor user, the backup password and the integration's credentials all work; a database
// copied without its key file starts, says once which key file it expected, and every road
// that meets one of its secrets answers what to set again, never a 500.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/encoding.h"
#include "access/totp.h"
#include "core/clock.h"
#include "server_process.h"
#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using testing::HttpClient;
using testing::HttpResponse;
using testing::read_file;
using testing::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kAdminPassword = "move-secret";
constexpr const char* kBackupPassword = "backup-geheim";
constexpr const char* kMollieKey = "live_k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y";

std::vector<std::string> server_env(int port) {
  return {testing::port_env(port), std::string("ADMIN_PASSWORD=") + kAdminPassword,
          "BREVANTO_ALLOW_MOCK_PROVIDER_URLS=1"};
}

// The code of the secret for the current time step plus `ahead`. The server takes the steps
// around its own, so a code of this step is good also when the next one begins on the way, and
// a login one step ahead never sends the step that the set-up used up.
std::string code_of(const std::string& secret, int ahead) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return access::totp_code(*access::base32_decode(secret), static_cast<std::uint64_t>(seconds.count() / 30 + ahead));
}

// Requests of one server as one caller: a session, or an API key.
class Caller {
 public:
  Caller(int port, testing::HeaderList credentials) : client_(port), credentials_(std::move(credentials)) {}
  HttpResponse post(const std::string& target, const Json& body) const {
    return client_.post_json(target, body.dump(), credentials_);
  }
  HttpResponse get(const std::string& target) const { return client_.get(target, credentials_); }
  HttpResponse send(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& content_type) const {
    testing::HeaderList headers = credentials_;
    headers.emplace_back("Content-Type", content_type);
    return client_.send(method, target, headers, body);
  }

 private:
  HttpClient client_;
  testing::HeaderList credentials_;
};

Json body_of(const HttpResponse& reply) { return Json::parse(reply.body, nullptr, false); }

// What installation A holds that only its key opens, and how to reach it.
struct MadeInstallation {
  std::string totp_secret;     // of the user piet, whose login then asks for a code
  std::string integration_id;  // a Mollie integration of "default" on the stand-in
  fs::path backup;             // the encrypted backup made after all of it
};

constexpr const char* kPietPassword = "piet-wachtwoord";

std::string group_id(const Caller& admin, const std::string& name) {
  const Json groups = body_of(admin.get("/api/v1/groups/list?company_id=default"));
  for (const Json& group : groups.value("items", Json::array())) {
    if (group.value("name", "") == name) return group.value("id", "");
  }
  return "";
}

// The answer to a password login.
Json password_login(int port, const std::string& user, const std::string& password) {
  return body_of(HttpClient(port).post_json("/api/v1/auth/login", Json{{"username", user}, {"password", password}}.dump()));
}

// Installation A in `dir`: the settings, the integration, two-factor login and one backup, made
// through its API while it runs.
MadeInstallation make_installation(const fs::path& dir, const testing::HttpStub& mollie) {
  const int port = testing::free_loopback_port();
  Server server(dir, server_env(port));
  EXPECT_TRUE(server.serving(port)) << server.stderr_text();
  const Caller admin(port, {{"X-Session-Id", admin_session(port, kAdminPassword)}});
  MadeInstallation made;
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"outbound_allow_private_addresses", "true"},  // the stand-in listens on loopback
           {"smtp_host", "127.0.0.1"},  // a mail server is named, so the test mail reads its password
           {"smtp_password", "smtp-geheim"},
           {"backup_encryption_password", kBackupPassword}}) {
    EXPECT_EQ(admin.post("/api/v1/settings", {{"key", key}, {"value", value}}).status, 200) << key;
  }
  const HttpResponse integration =
      admin.post("/api/v1/integrations", {{"provider", "mollie"},
                                          {"name", "Webshop"},
                                          {"credentials", {{"api_key", kMollieKey}}},
                                          {"config", {{"mock_base_url", mollie.url("/v2")}}}});
  EXPECT_EQ(integration.status, 200) << integration.body;
  made.integration_id = body_of(integration).value("id", "");
  const HttpResponse piet = admin.post("/api/v1/auth/users", {{"username", "piet"},
                                                               {"password", kPietPassword},
                                                               {"display_name", "Piet"},
                                                               {"companies", {"default"}},
                                                               {"groups", {group_id(admin, "Boekhouder")}}});
  EXPECT_EQ(piet.status, 200) << piet.body;
  const Caller piet_session(port, {{"X-Session-Id", password_login(port, "piet", kPietPassword).value("session_id", "")}});
  made.totp_secret = body_of(piet_session.post("/api/v1/auth/totp/setup", Json::object())).value("secret", "");
  const std::string code = code_of(made.totp_secret, 0);
  EXPECT_EQ(piet_session.post("/api/v1/auth/totp/verify", {{"code", code}}).status, 200);

  const HttpResponse backup = admin.post("/api/v1/settings/backup-now", Json::object());
  EXPECT_EQ(backup.status, 200) << backup.body;
  EXPECT_EQ(body_of(backup).value("encrypted", false), true);
  made.backup = body_of(backup).value("file", "");
  if (made.backup.is_relative()) made.backup = dir / made.backup;
  return made;
}

// Piet's login on the server: the password, then the code.
HttpResponse two_factor_login(int port, const std::string& secret) {
  const Json first = password_login(port, "piet", kPietPassword);
  EXPECT_EQ(first.value("status", ""), "requires_2fa") << first.dump();
  return HttpClient(port).post_json(
      "/api/v1/auth/totp/login",
      Json{{"session_id", first.value("session_id", "")}, {"code", code_of(secret, 1)}}.dump());
}

HttpResponse test_integration(const Caller& caller, const std::string& id) {
  return caller.post("/api/v1/integrations/test?company_id=default&id=" + id, Json::object());
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class InstallationMove : public ::testing::Test {
 protected:
  void SetUp() override {
    mollie.answer("/v2/methods", {200, R"({"count":0,"_embedded":{"methods":[]}})"});
    made = make_installation(first.path(), mollie);
    ASSERT_TRUE(fs::is_regular_file(made.backup)) << made.backup;
  }
  std::size_t mollie_calls_with_the_key() const {
    const std::string bearer = std::string("Bearer ") + kMollieKey;
    std::size_t n = 0;
    for (const auto& request : mollie.requests("/v2/methods")) {
      const std::vector<std::string> values = request.header_values("Authorization");
      n += values.size() == 1 && values.front() == bearer;
    }
    return n;
  }

  testing::HttpStub mollie;
  TempDir first;
  MadeInstallation made;
};

TEST_F(InstallationMove, AnEncryptedBackupRestoredOnAnotherInstallationBringsItsKey) {
  TempDir second;
  const int port = testing::free_loopback_port();
  {
    Server fresh(second.path(), server_env(port));
    ASSERT_TRUE(fresh.serving(port)) << fresh.stderr_text();
    const Caller admin(port, {{"X-Session-Id", admin_session(port, kAdminPassword)}});
    const std::string boundary = "move-boundary-5c1e";
    const std::string form = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             made.backup.filename().string() + "\"\r\n\r\n" + read_file(made.backup) + "\r\n--" +
                             boundary + "\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n" +
                             kBackupPassword + "\r\n--" + boundary + "--\r\n";
    const HttpResponse staged = admin.send("POST", "/api/v1/settings/backup/restore", form,
                                           "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(staged.status, 200) << staged.body;
  }
  const std::string own_key = read_file(second.file("data/integrations_master.key"));
  ASSERT_NE(own_key, read_file(first.file("data/integrations_master.key")));

  Server restored(second.path(), server_env(port));
  ASSERT_TRUE(restored.serving(port)) << restored.stderr_text();
  EXPECT_EQ(read_file(second.file("data/integrations_master.key")), read_file(first.file("data/integrations_master.key")));
  std::vector<std::string> kept_keys;
  for (const auto& entry : fs::directory_iterator(second.file("data"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pre_restore_") && name.ends_with(".key")) kept_keys.push_back(read_file(entry.path()));
  }
  EXPECT_EQ(kept_keys, std::vector<std::string>{own_key});

  const HttpResponse login = two_factor_login(port, made.totp_secret);
  ASSERT_EQ(login.status, 200) << login.body;
  const Caller admin(port, {{"X-Session-Id", admin_session(port, kAdminPassword)}});
  const HttpResponse backup = admin.post("/api/v1/settings/backup-now", Json::object());
  EXPECT_EQ(backup.status, 200) << backup.body;
  EXPECT_EQ(body_of(backup).value("encrypted", false), true);
  const std::size_t calls = mollie_calls_with_the_key();
  EXPECT_EQ(test_integration(admin, made.integration_id).status, 200);
  EXPECT_EQ(mollie_calls_with_the_key(), calls + 1);
  EXPECT_EQ(read_file(second.file("brevanto.log")).find("does not open"), std::string::npos);
}

TEST_F(InstallationMove, ADatabaseCopiedWithoutItsKeyStartsAndNamesWhatToSetAgain) {
  // Copied after a stop as the README says: the database with its write-ahead log, without the
  // key file beside them.
  TempDir copy;
  fs::create_directories(copy.file("data"));
  for (const std::string file : {"brevanto.db", "brevanto.db-wal"}) {
    if (fs::exists(first.file("data/" + file))) fs::copy_file(first.file("data/" + file), copy.file("data/" + file));
  }
  const int port = testing::free_loopback_port();
  Server server(copy.path(), server_env(port));
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const std::string expected_file = fs::absolute(copy.file("data/integrations_master.key")).lexically_normal();

  const HttpResponse login = two_factor_login(port, made.totp_secret);
  EXPECT_EQ(login.status, 400) << login.body;
  EXPECT_EQ(body_of(login).value("error_key", ""), "error.auth.totp_setup_again");

  const Caller admin(port, {{"X-Session-Id", admin_session(port, kAdminPassword)}});
  const HttpResponse backup = admin.post("/api/v1/settings/backup-now", Json::object());
  EXPECT_EQ(backup.status, 400) << backup.body;
  EXPECT_EQ(body_of(backup).value("error_key", ""), "error.settings.secret_unreadable");
  EXPECT_EQ(body_of(backup)["error_params"], Json({{"setting", "backup_encryption_password"}}));

  const HttpResponse integration = test_integration(admin, made.integration_id);
  EXPECT_EQ(integration.status, 400) << integration.body;
  EXPECT_EQ(body_of(integration)["error_params"],
            Json({{"integration_id", made.integration_id}, {"enter_again", "credentials"}}));
  EXPECT_EQ(mollie_calls_with_the_key(), 0u);

  const HttpResponse mail = admin.post("/api/v1/settings/send-test-email", {{"to", "boekhouder@example.nl"}});
  EXPECT_EQ(body_of(mail).value("error_key", ""), "error.email_send_failed") << mail.body;
  EXPECT_NE(body_of(mail)["error_params"].value("reason", "").find("smtp_password"), std::string::npos) << mail.body;

  const std::string log = read_file(copy.file("brevanto.log"));
  EXPECT_EQ(occurrences(log, "does not open"), 1u) << log;
  EXPECT_NE(log.find("The secrets' key " + expected_file), std::string::npos) << log;
  EXPECT_NE(log.find("no key file was there, so a new one was made at this start"), std::string::npos) << log;
  EXPECT_EQ(log.find("status=500"), std::string::npos) << log;
}

}  // namespace
}  // namespace brevanto::app
