#pragma once
// The auth route group behind every layer of the API router, on a loopback port over a fresh
// database (companies "default", "acme", "beta" with their system groups, and "system"), plus a write
// route POST /api/v1/probe that answers "company=<company> caller=<user>". The limiters and
// the router stay reachable, so tests can inspect the ones and send the other requests from
// addresses a loopback socket cannot have.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/router.h"
#include "support/test_db.h"
#include "test_server.h"

namespace brevanto::testing {

using Json = nlohmann::ordered_json;

inline HeaderList with_session(const std::string& id) { return {{"X-Session-Id", id}}; }
// The session "s-" + user that the stacks give each of their users.
inline HeaderList as(const std::string& user) { return with_session("s-" + user); }
inline HeaderList with_key(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// A JSON reply's body, or a null value when it is not JSON.
Json body_of(const HttpResponse& response);
// The error_key and error members of a JSON error reply, "key / error".
std::string error_of(const HttpResponse& response);

class AuthRoutes : public ::testing::Test {
 protected:
  // The pool fails fast by default; tests of many clients at once take the server's own waits.
  explicit AuthRoutes(storage::PoolOptions options = fast_pool_options());
  ~AuthRoutes() override;

  void start(bool single_user = false);
  HttpClient client() const { return server->client(); }

  // A user with a cheap Argon2 hash of the password (verification reads the costs from it).
  void add_user(const std::string& username, const std::string& password, bool active = true);
  std::string user_id(const std::string& username) const;  // ids are "u-" + username
  void join(const std::string& username, const std::string& company, const std::string& group);
  // Logs in by password; the session id of the answer.
  std::string login(const std::string& username, const std::string& password);
  HttpResponse post(const std::string& target, const Json& body, const HeaderList& headers = {}) const;

  // The same request handled without a socket, as if it came from that peer address.
  api::Reply handle_from(const std::string& peer, const std::string& method, const std::string& target,
                         const std::string& body = "", api::Headers headers = {}) const;

  std::int64_t count(const std::string& sql) const;
  std::optional<std::string> text(const std::string& sql) const;  // first column of the first row

  TestDb db;
  std::string config_env_path;  // the server's config.env, set before start(); none by default
  std::shared_ptr<api::RateLimiter> limiter;
  std::shared_ptr<api::RateLimiter> feature_limiter;
  std::shared_ptr<const api::AppState> state;
  std::unique_ptr<api::Router> router;
  std::unique_ptr<TestServer> server;
};

}  // namespace brevanto::testing
