/*
 * Builds a running API server over a test database, with handlers that echo what the layers in
 * front of them decided. The constructor seeds users, groups, sessions and API keys, so a test may
 * add to them before start() builds the router, the application and the server on top. A reply
 * then tells which company and caller the request was resolved to.
 */
#include "stack.h"

#include <fstream>

#include "api/layers.h"
#include "core/error.h"
#include "fixtures.h"

namespace brevanto::testing {

namespace {

// A dash stands for a caller without a user id or an absent key-company header, so an empty result
// stays visible in the body.
api::Reply echo(api::RequestContext& ctx, int status) {
  std::string body = "company=" + ctx.company + " caller=" + (ctx.caller.user_id.empty() ? "-" : ctx.caller.user_id) +
                     " key_company=" + std::string(ctx.request.header("x-brevanto-key-company").value_or("-"));
  return api::Reply::text(status, body);
}

api::Handler answer(int status) {
  return [status](api::RequestContext& ctx) { return echo(ctx, status); };
}

}  // namespace

std::vector<api::Mount> echo_mounts() {
  api::RouteGroup journals;
  const api::Access& any = api::kAnyUser;
  journals.get("/", any, answer(200))
      .post("/book", any, answer(201))
      .put("/:id", any, answer(200), api::reads<>().path_param<std::string>("id"))
      .del("/:id", any, answer(200), api::reads<>().path_param<std::string>("id"));
  // Throws instead of replying, which lets a test see how the layers turn a domain error into a
  // response.
  journals.post("/refuse", any, [](api::RequestContext&) -> api::Reply {
    throw core::DomainError::validation("error.journal.refused");
  });
  api::RouteGroup auth;
  auth.post("/login", api::kPublic, answer(200)).post("/logout", any, answer(200));
  api::RouteGroup companies;
  companies.get("/", any, answer(200)).get("/dashboard", any, answer(200));
  return {{"/api/v1/journals", journals}, {"/api/v1/auth", auth}, {"/api/v1/companies", companies}};
}

ApiStack::ApiStack() {
  const auto& s = db.storage;
  seed_access_basics(s);
  for (const char* user : {"admin", "clerk", "reader", "loner", "pretender"}) add_user(s, user);
  add_user(s, "gone", false);
  join_group(s, "admin", "default", "Admin");
  join_group(s, "clerk", "acme", "Boekhouder");
  link_company(s, "clerk", "acme");
  join_group(s, "reader", "acme", "Readonly");
  link_company(s, "reader", "acme");
  {
    auto conn = s.acquire();
    // Renaming beta's own Admin group frees the name for a group with is_system 0. "pretender"
    // thus joins a group that is called Admin without being the system's.
    storage::execute(*conn, "UPDATE groups SET name = 'Beheer' WHERE company_id = 'beta' AND name = 'Admin'");
    storage::execute(*conn,
                     "INSERT INTO groups (id, company_id, name, description, is_system) "
                     "VALUES ('grp_fake', 'beta', 'Admin', 'made by a user', 0)");
  }
  join_group(s, "pretender", "beta", "Admin");
  link_company(s, "pretender", "beta");
  for (const char* user : {"admin", "clerk", "reader", "loner", "pretender", "gone"}) {
    add_session(s, std::string("s-") + user, user);
  }
  // A lifetime of minus one second makes the session expired from the start.
  add_session(s, "s-expired", "clerk", std::chrono::seconds(-1));
  add_session(s, "s-pending", "clerk", std::chrono::hours(1), false);
  add_api_key(s, "key-clerk", "clerkkey-0123456789", "clerk", "acme");
  add_api_key(s, "key-reader", "readerkey-abcdef", "reader", "acme");
  add_api_key(s, "key-legacy", "legacykey-999999", "clerk", "acme", false);
  std::ofstream(front_end.file("index.html")) << "front end";
}

ApiStack::~ApiStack() { stop(); }

void ApiStack::start(std::vector<api::Mount> extra) {
  std::vector<api::Mount> mounts = echo_mounts();
  for (auto& mount : extra) mounts.push_back(std::move(mount));
  api::AppState state{db.storage, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(), false,
                      /*config_env_path=*/{}};
  api::Router router = api::build_api_router(std::move(state), mounts, api::parse_cors_origins("http://app.example"));
  app = std::make_unique<api::Application>(std::move(router),
                                           api::FrontEndFolders{front_end.path(), front_end.file("docs")});
  // The server's handler keeps this bare pointer, so the application has to outlive the server.
  api::Application* application = app.get();
  server = std::make_unique<TestServer>([application](api::Request& request) { return application->handle(request); });
}

void ApiStack::stop() {
  // The server goes first, because its handler still points into app.
  server.reset();
  app.reset();
}

}  // namespace brevanto::testing
