#pragma once
// The oauth route group behind every layer, next to a local identity-provider stub, with the
// installation's test setting for provider addresses on (unless a test turns it off), an
// administrator "root" with a session and a user "plain" without rights. A login is driven
// as a browser would: the login redirect, the provider's authorization, the callback.

#include <optional>
#include <string>

#include "auth_routes_stack.h"
#include "support/oidc_stub.h"

namespace brevanto::testing {

// What the login page hands to the browser, read back from its script strings.
struct LoginPage {
  std::string session_id;
  Json user;
};
std::optional<LoginPage> read_login_page(const std::string& html);

class OauthRoutes : public AuthRoutes {
 protected:
  static constexpr const char* kClientId = "brevanto client";
  static constexpr const char* kClientSecret = "stub secret&1";

  OauthRoutes();

  // Starts the server; the environment variable of the test setting is set or cleared first.
  void start_server(bool test_setting = true);

  // A valid provider body for the stub.
  Json provider_body(const std::string& id) const;
  HttpResponse save(const Json& body, const HeaderList& headers) const;
  HttpResponse save_as_admin(const Json& body) const { return save(body, with_session(admin_session)); }
  // Saves an enabled provider for the stub; fails the test when refused.
  void add_provider(const std::string& id, bool auto_create_users = true, const std::string& default_role = "Boekhouder");

  std::string callback_uri() const;
  HttpResponse begin_login(const std::string& provider) const;
  StubAuthorization authorize(const HttpResponse& redirect);
  HttpResponse callback(const std::string& code, const std::string& state) const;
  // Login redirect, authorization and callback in a row.
  HttpResponse login_through(const std::string& provider);

  std::int64_t oauth_sessions() const;  // sessions of anyone but root

  OidcStub stub;
  std::string admin_session;
};

}  // namespace brevanto::testing
