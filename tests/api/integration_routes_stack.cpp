/*
 * Serves the integrations routes from a test server whose extra provider can be held, made to fail
 * and inspected by a test. The constructor swaps the inherited context, router and server for ones
 * that know this provider. Fixture and provider share one Tollgate, so a test thread steers calls
 * that run on server threads. Replies gathered by call() and the captured logs are searched for
 * the secret mark in TearDown, after the server has stopped.
 */
#include "integration_routes_stack.h"

#include <chrono>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "core/clock.h"
#include "core/log.h"
#include "integrations/log.h"
#include "fixtures.h"
#include "integrations/registry.h"

namespace brevanto::testing {
namespace {

class TollgateProvider final : public integrations::IntegrationProvider {
 public:
  explicit TollgateProvider(std::shared_ptr<Tollgate> gate) : gate_(std::move(gate)) {}
  std::string_view id() const override { return "mollie"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override { return "https://docs.invalid/tollgate"; }
  std::vector<integrations::FieldSpec> credential_fields() const override { return {}; }
  bool supports_sandbox() const override { return true; }

  void test(const integrations::SyncContext& context) const override {
    std::unique_lock lock(gate_->mu);
    // Recorded before the hold, so a test can read what arrived while the call is still waiting.
    gate_->tested_with.push_back(context.credentials.dump() + " " + context.config.dump());
    hold(lock);
    // Read after the hold, so an error set while the call waits still takes effect. A copy is
    // thrown and the field stays set, so later tests fail too until it is cleared.
    if (gate_->test_error) throw *gate_->test_error;
  }
  integrations::SyncOutcome sync(const integrations::SyncContext&) const override {
    std::unique_lock lock(gate_->mu);
    hold(lock);
    return {};
  }

 private:
  // The caller must hold gate_->mu, which guards both the counter and the flag. Counting comes
  // before the notify so that wait_for_held sees this call; the wait then gives up the mutex,
  // letting release() and further calls in. With held false the call passes straight through.
  void hold(std::unique_lock<std::mutex>& lock) const {
    ++gate_->waiting;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [&] { return !gate_->held; });
    --gate_->waiting;
  }
  std::shared_ptr<Tollgate> gate_;
};

}  // namespace

void Tollgate::release() {
  {
    // Changing the flag under the mutex closes the gap between a waiter's check and its sleep,
    // where the notify would otherwise be lost.
    std::lock_guard lock(mu);
    held = false;
  }
  changed.notify_all();
}

bool Tollgate::wait_for_held(int n) {
  std::unique_lock lock(mu);
  return changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiting >= n; });
}

IntegrationRoutes::IntegrationRoutes() {
  // Extends a copy, which keeps the providers already registered and leaves the inherited registry
  // as it was.
  auto registry = std::make_shared<integrations::Registry>(*context->registry);
  integrations::registry_register(*registry, std::make_shared<TollgateProvider>(gate));
  // The right side is evaluated in full before the assignment, so the master key still comes from
  // the old context.
  context = std::make_shared<const integrations::IntegrationsContext>(
      integrations::IntegrationsContext{db.storage, context->master_key, std::move(registry)});
  join_group(db.storage, "bea", "beta", "Readonly");
  link_company(db.storage, "bea", "beta");
  testing::add_user(db.storage, "kim");
  add_session(db.storage, "s-kim", "kim");
  link_company(db.storage, "kim", "acme");
  join_group(db.storage, "kim", "acme", "Klant");
  // Serve again with these integrations; the logs are captured before any server thread runs.
  server.reset();
  router.reset();
  for (const char* target : {"integrations", "brevanto_api::routes", "brevanto", "storage", "brevanto_api::audit"}) {
    logs_.push_back(std::make_unique<LogCapture>(core::module_logger(target)));
  }
  // The router and server as the auth stack starts them, with these integrations.
  limiter = api::make_login_limiter();
  api::AppState app{db.storage, limiter, api::make_feature_limiter(), context, core::now(), false, ""};
  router = std::make_unique<api::Router>(
      api::build_api_router(std::move(app), api::api_route_groups(), api::parse_cors_origins(std::nullopt)));
  // The handler keeps this raw pointer, so the router must outlive the server: the server is reset
  // first wherever both go.
  api::Router* served = router.get();
  server = std::make_unique<TestServer>(
      [served](api::Request& request) { return served->handle(request).value_or(api::Reply::empty(404)); });
}

// Server and router belong to the base class and would outlive logs_, which server threads still
// write to, so they are stopped here. The gate opens first because hold() has no time limit. After
// TearDown these steps find nothing left to do.
IntegrationRoutes::~IntegrationRoutes() {
  gate->release();
  server.reset();
  router.reset();
}

void IntegrationRoutes::TearDown() {
  gate->release();
  server.reset();  // no thread logs after this
  router.reset();
  std::lock_guard lock(replies_mu_);
  for (const std::string& reply : replies_) EXPECT_EQ(reply.find(kSecretMark), std::string::npos) << reply;
  for (auto& log : logs_) EXPECT_EQ(log->text().find(kSecretMark), std::string::npos) << log->text();
}

HttpResponse IntegrationRoutes::call(const std::string& method, const std::string& target,
                                     const std::optional<Json>& body, const std::string& user) {
  // Sent before the lock is taken, so that a call held at the gate does not block other threads
  // using call().
  HttpResponse reply = body ? send(method, target, *body, as(user)) : client().send(method, target, as(user));
  std::lock_guard lock(replies_mu_);
  replies_.push_back(reply.body);
  return reply;
}

// EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
// failure the test goes on with whatever id the reply holds, or an empty one.
std::string IntegrationRoutes::create(Json body) {
  const HttpResponse reply = call("POST", "/api/v1/integrations?company_id=acme", body);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return body_of(reply).value("id", "");
}

std::optional<std::string> IntegrationRoutes::column(const std::string& id, const std::string& name) const {
  return text("SELECT " + name + " FROM integrations WHERE id = '" + id + "'");
}

std::string IntegrationRoutes::credentials_blob(const std::string& id) const {
  return text("SELECT hex(credentials_encrypted) FROM integrations WHERE id = '" + id + "'").value_or("");
}

std::int64_t IntegrationRoutes::audit_rows(const std::string& action, const std::string& id) const {
  return count("SELECT COUNT(*) FROM audit_log WHERE action = '" + action +
               "' AND entity_type = 'integration' AND entity_id = '" + id + "'");
}

}  // namespace brevanto::testing
