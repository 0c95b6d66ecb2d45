/*
 * Builds the stack that the auth route tests run against and the helpers they share. The
 * constructor seeds the database, tests add users, and start() then wires limiters, integrations
 * context, mounts and router together and puts a loopback server in front. Requests reach the
 * router either through that server or directly through handle_from, so both paths see the same
 * state. Both need start() to have run, while the database helpers work without it.
 */
#include "auth_routes_stack.h"

#include <argon2.h>

#include <stdexcept>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "companies/store.h"
#include "fixtures.h"
#include "integrations/context.h"
#include "integrations/registry.h"

namespace brevanto::testing {

namespace {

// Uses one pass, 8 KiB and one lane to keep tests quick. The salt is fixed, so equal passwords
// give equal strings. The encoded form takes 93 characters here (27 for the header, 22 for the
// salt, a separator, 43 for the hash) plus the terminator, well within the buffer.
std::string cheap_hash(const std::string& password) {
  const std::string salt = "0123456789abcdef";
  char encoded[256];
  if (argon2id_hash_encoded(1, 8, 1, password.data(), password.size(), salt.data(), salt.size(), 32, encoded,
                            sizeof encoded) != ARGON2_OK) {
    throw std::runtime_error("argon2 hash failed");
  }
  return encoded;
}

// Echoes the company and caller found in the request context, so a test can see what the layers
// before the handler resolved.
api::Reply probe(api::RequestContext& ctx) {
  return api::Reply::text(200, "company=" + ctx.company + " caller=" + ctx.caller.user_id);
}

}  // namespace

Json body_of(const HttpResponse& response) {
  // With exceptions turned off, a parse failure yields a discarded value, which the next line
  // turns into null.
  Json body = Json::parse(response.body, nullptr, false);
  return body.is_discarded() ? Json() : body;
}

std::string error_of(const HttpResponse& response) {
  Json body = body_of(response);
  // value() throws on anything but an object, so other replies are shown as status and raw body,
  // for example "status 404: ".
  if (!body.is_object()) return "status " + std::to_string(response.status) + ": " + response.body;
  return body.value("error_key", "") + " / " + body.value("error", "");
}

AuthRoutes::AuthRoutes(storage::PoolOptions options) : db(options) {
  seed_access_basics(db.storage);
  companies::ensure_company(db.storage, "system", "System");  // the company of the auth group's audit rows
}

// The server's handlers use the router through a raw pointer, so the server has to stop first.
AuthRoutes::~AuthRoutes() {
  server.reset();
  router.reset();
}

// Makes new limiters and a new router on each call but keeps the database. A test that calls it
// again must reset the server beforehand.
void AuthRoutes::start(bool single_user) {
  limiter = api::make_login_limiter();
  feature_limiter = api::make_feature_limiter();
  integrations::MasterKey key{};
  // The key is the same on every start: byte 0 is 1, byte 1 is 8, and larger results wrap at 256.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto context = std::make_shared<integrations::IntegrationsContext>(
      integrations::IntegrationsContext{db.storage, key, std::make_shared<integrations::Registry>()});
  api::RouteGroup probe_group;
  probe_group.post("/", api::kAnyUser, probe);
  std::vector<api::Mount> mounts = api::api_route_groups();
  // The probe is mounted beside the real groups and so passes through the same router.
  mounts.push_back({"/api/v1/probe", probe_group});
  // The limiters are shared pointers, so the fixture keeps access to the very objects the router
  // uses.
  api::AppState app{db.storage, limiter, feature_limiter, context, core::now(), single_user,
                    config_env_path};
  router = std::make_unique<api::Router>(
      api::build_api_router(std::move(app), mounts, api::parse_cors_origins(std::nullopt)));
  // The lambdas capture this plain pointer, which stays valid only until router is replaced or
  // reset. A request the router does not answer becomes an empty 404.
  api::Router* served = router.get();
  // Bodies are judged from their heads as behind the real server.
  server = std::make_unique<TestServer>(
      [served](api::Request& request) { return served->handle(request).value_or(api::Reply::empty(404)); },
      [served](const api::Request& head) { return served->body_plan(head).value_or(api::BodyPlan{}); });
}

// The role column is only text here; group membership comes from join(), so a user without it has
// no groups.
void AuthRoutes::add_user(const std::string& username, const std::string& password, bool active) {
  auto conn = db.storage.acquire();
  storage::execute(*conn,
                   "INSERT INTO users (id, username, password_hash, display_name, role, active) "
                   "VALUES (?1, ?2, ?3, ?4, 'Boekhouder', ?5)",
                   "u-" + username, username, cheap_hash(password), "Name of " + username, active);
}

std::string AuthRoutes::user_id(const std::string& username) const { return "u-" + username; }

void AuthRoutes::join(const std::string& username, const std::string& company, const std::string& group) {
  join_group(db.storage, user_id(username), company, group);
}

std::string AuthRoutes::login(const std::string& username, const std::string& password) {
  auto reply = post("/api/v1/auth/login", {{"username", username}, {"password", password}});
  // Throws instead of recording an expectation, so a test cannot go on with an empty session id.
  if (reply.status != 200) throw std::runtime_error("login failed: " + error_of(reply));
  return body_of(reply)["session_id"];
}

HttpResponse AuthRoutes::post(const std::string& target, const Json& body, const HeaderList& headers) const {
  return client().post_json(target, body.dump(), headers);
}

api::Reply AuthRoutes::handle_from(const std::string& peer, const std::string& method, const std::string& target,
                                   const std::string& body, api::Headers headers) const {
  api::Request request;
  request.method = method;
  api::split_target(target, request);
  request.peer_address = peer;
  request.body = body;
  // Only a request with a body gets the JSON content type, added after the caller's own headers.
  if (!body.empty()) headers.push_back({"Content-Type", "application/json"});
  request.headers = std::move(headers);
  return router->handle(request).value_or(api::Reply::empty(404));
}

std::int64_t AuthRoutes::count(const std::string& sql) const { return count_rows(db.storage, sql); }

std::optional<std::string> AuthRoutes::text(const std::string& sql) const {
  auto conn = db.storage.acquire();
  std::optional<std::string> out;
  bool first = true;
  storage::query(*conn, sql, [&](const storage::Row& row) {
    // The flag marks that a row was seen, so later rows cannot replace the first one's value; with
    // no rows the result stays empty.
    if (first) out = row.text_at(0);
    first = false;
  });
  return out;
}

}  // namespace brevanto::testing
