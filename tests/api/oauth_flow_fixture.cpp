/*
 * Drives a provider login step by step against the running server and the stub, and reads the
 * resulting page back into a session id and a user. The constructor only prepares users;
 * start_server() must come next, because the callback address needs its port and saving a provider
 * needs its administrator session. After that begin_login(), authorize() and callback() pass the
 * redirect, code and state along, and login_through() chains them.
 */
#include "oauth_flow_fixture.h"

#include <cstdlib>

#include "access/encoding.h"
#include "access/oidc/fetch.h"

namespace brevanto::testing {

namespace {

// The text of a single-quoted script string starting at pos, its escapes undone.
std::optional<std::string> script_string_at(const std::string& html, std::size_t pos) {
  std::string out;
  for (std::size_t i = pos; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '\'') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the escaped character; a backslash at the very end leaves the string unfinished.
    if (++i >= html.size()) return std::nullopt;
    if (html[i] == 'u') {
      if (html.compare(i, 5, "u003c") != 0) return std::nullopt;
      out += '<';
      i += 4;
    } else {
      out += html[i];
    }
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

std::optional<std::string> script_value(const std::string& html, const std::string& key) {
  const std::string marker = "localStorage.setItem('" + key + "','";
  const auto at = html.find(marker);
  if (at == std::string::npos) return std::nullopt;
  return script_string_at(html, at + marker.size());
}

}  // namespace

std::optional<LoginPage> read_login_page(const std::string& html) {
  auto session = script_value(html, "sessionId");
  auto user = script_value(html, "currentUser");
  if (!session || !user) return std::nullopt;
  // With exceptions switched off, bad JSON comes back as a discarded value and turns into an empty
  // result.
  Json parsed = Json::parse(*user, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return LoginPage{*session, parsed};
}

OauthRoutes::OauthRoutes() : stub(kClientId, kClientSecret) {
  add_user("root", "pw-root");
  join("root", "default", "Admin");
  add_user("plain", "pw-plain");
  join("plain", "default", "Readonly");
}

void OauthRoutes::start_server(bool test_setting) {
  if (test_setting) {
    setenv(oidc::kInsecureTestEndpointsVariable, "1", 1);
  } else {
    unsetenv(oidc::kInsecureTestEndpointsVariable);
  }
  start();
  // Cleared again so that the setting does not reach later tests in the same process. This works
  // because the running server no longer needs the variable after start().
  unsetenv(oidc::kInsecureTestEndpointsVariable);
  admin_session = login("root", "pw-root");
}

Json OauthRoutes::provider_body(const std::string& id) const {
  return {{"id", id},           {"name", "Provider " + id},     {"enabled", true},
          {"issuer_url", stub.issuer()}, {"client_id", kClientId}, {"client_secret", kClientSecret}};
}

HttpResponse OauthRoutes::save(const Json& body, const HeaderList& headers) const {
  return post("/api/v1/oauth/providers", body, headers);
}

void OauthRoutes::add_provider(const std::string& id, bool auto_create_users, const std::string& default_role) {
  Json body = provider_body(id);
  body["auto_create_users"] = auto_create_users;
  body["default_role"] = default_role;
  const HttpResponse reply = save_as_admin(body);
  // Ends this helper only; the calling test carries on after a refusal, marked as failed.
  ASSERT_EQ(reply.status, 200) << error_of(reply);
}

std::string OauthRoutes::callback_uri() const {
  return "http://127.0.0.1:" + std::to_string(server->port()) + "/api/v1/oauth/callback";
}

HttpResponse OauthRoutes::begin_login(const std::string& provider) const {
  return client().get("/api/v1/oauth/login?provider=" + access::percent_encode(provider) +
                      "&redirect_uri=" + access::percent_encode(callback_uri()));
}

StubAuthorization OauthRoutes::authorize(const HttpResponse& redirect) {
  // Throws because a fatal gtest assertion cannot be used in a function that returns a value; the
  // exception ends the test before a missing location is followed.
  if (redirect.status != 307) throw std::runtime_error("no redirect: " + error_of(redirect));
  return stub.authorize(redirect.header("location").value_or(""));
}

HttpResponse OauthRoutes::callback(const std::string& code, const std::string& state) const {
  return client().get("/api/v1/oauth/callback?code=" + access::percent_encode(code) +
                      "&state=" + access::percent_encode(state));
}

HttpResponse OauthRoutes::login_through(const std::string& provider) {
  const StubAuthorization grant = authorize(begin_login(provider));
  return callback(grant.code, grant.state);
}

std::int64_t OauthRoutes::oauth_sessions() const {
  // Counts sessions of "plain" too, not just those of users created by a login.
  return count("SELECT COUNT(*) FROM sessions WHERE user_id != 'u-root'");
}

}  // namespace brevanto::testing
