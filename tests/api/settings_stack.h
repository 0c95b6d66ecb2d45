#pragma once
// The settings group and its backup routes over HTTP. The cast: "alice" administers the
// installation (group Admin of company "default", so she holds "admin.settings"); "bob" keeps
// the books (group Boekhouder of "default" and "acme", and linked to both) and lacks that key. The server's
// config.env would lie in exe_dir, which holds no such file unless a test writes one.

#include <string>

#include "auth_routes_stack.h"
#include "fixtures.h"
#include "support/temp_dir.h"

namespace brevanto::testing {

class SettingsRoutes : public AuthRoutes {
 protected:
  SettingsRoutes() { config_env_path = exe_dir.file("config.env").string(); }

  void SetUp() override {
    add_user("alice", "secret-1");
    join("alice", "default", "Admin");
    add_user("bob", "secret-2");
    join("bob", "default", "Boekhouder");
    join("bob", "acme", "Boekhouder");
    link_company(db.storage, user_id("bob"), "default");
    link_company(db.storage, user_id("bob"), "acme");
    start();
    alice = login("alice", "secret-1");
    bob = login("bob", "secret-2");
  }

  HttpResponse get_as(const std::string& session, const std::string& target) const {
    return client().get(target, with_session(session));
  }
  HttpResponse post_as(const std::string& session, const std::string& target, const Json& body) const {
    return post(target, body, with_session(session));
  }
  // A settings row as stored, or nothing.
  std::optional<std::string> stored(const std::string& company, const std::string& key) const {
    return text("SELECT value FROM settings WHERE company_id = '" + company + "' AND key = '" + key + "'");
  }
  void put(const std::string& company, const std::string& key, const std::string& value,
           const std::optional<std::string>& description = std::nullopt) const {
    storage::execute(*db.storage.acquire(),
                     "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, ?4)",
                     company, key, value, description);
  }

  TempDir exe_dir;
  std::string alice;
  std::string bob;
};

}  // namespace brevanto::testing
