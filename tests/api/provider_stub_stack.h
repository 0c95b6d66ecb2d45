#pragma once
// The integrations engine's stack served with the built-in provider registry, for providers
// that reach a local stand-in of their service: mock_base_url is allowed while a test runs, and
// the installation lets outbound requests reach private addresses (the stand-ins' loopback).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "core/clock.h"
#include "integrations/crypto.h"
#include "integrations/error.h"
#include "integrations/outbound.h"
#include "integrations/registry.h"
#include "integrations_engine_stack.h"

namespace brevanto::testing {

class ProviderStubRoutes : public IntegrationsEngine {
 protected:
  ProviderStubRoutes() {
    ::setenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS", "1", 1);
    set_setting("default", std::string(integrations::kAllowPrivateAddressesSetting), "true");
    auto registry = std::make_shared<integrations::Registry>(integrations::build_registry());
    context = std::make_shared<const integrations::IntegrationsContext>(
        integrations::IntegrationsContext{db.storage, context->master_key, std::move(registry)});
    server.reset();
    router.reset();
    api::AppState app{db.storage, limiter, api::make_feature_limiter(), context, core::now(), false, ""};
    router = std::make_unique<api::Router>(
        api::build_api_router(std::move(app), api::api_route_groups(), api::parse_cors_origins(std::nullopt)));
    api::Router* served = router.get();
    server = std::make_unique<TestServer>(
        [served](api::Request& request) { return served->handle(request).value_or(api::Reply::empty(404)); });
  }
  ~ProviderStubRoutes() override {
    server.reset();
    ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  }

  // An integration of the company ("acme" unless given) booking into MEMO.
  void add_provider_integration(const std::string& id, const std::string& provider, const Json& config,
                                const Json& credentials, bool sandbox = false,
                                const std::optional<std::string>& cursor = std::nullopt,
                                const std::string& company = "acme") {
    const integrations::Bytes sealed = integrations::encrypt_credentials(context->master_key, credentials.dump());
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO integrations (id, company_id, provider, name, sandbox, credentials_encrypted, "
                     "config_json, sync_journal_id, last_cursor, created_at, updated_at) VALUES (?1, ?7, ?2, ?1, "
                     "?3, ?4, ?5, 'MEMO', ?6, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')",
                     id, provider, sandbox,
                     storage::Blob{std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size())},
                     config.dump(), cursor, company);
  }
  // The provider called directly (its test, or its sync) on the configuration and credentials:
  // the detail of the IntegrationError it must end with, of that kind and without the secret.
  std::string provider_failure(const integrations::IntegrationProvider& provider, bool sync, const Json& config,
                               const Json& credentials, integrations::IntegrationError::Kind kind,
                               const std::string& secret) {
    const std::string id = "p0";
    const std::string company = "acme";
    const std::optional<std::string> cursor;
    try {
      const integrations::SyncContext context{db.storage, id,    company, config, credentials, cursor,
                                              false,      nullptr, integrations::outbound_address_check(db.storage)};
      sync ? static_cast<void>(provider.sync(context)) : provider.test(context);
    } catch (const integrations::IntegrationError& e) {
      EXPECT_EQ(e.kind(), kind) << e.what();
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
      return e.detail();
    }
    ADD_FAILURE() << "no error";
    return "";
  }
  HttpResponse call(const std::string& action, const std::string& id) {
    return send("POST", "/api/v1/integrations/" + action + "?company_id=acme&id=" + id, Json::object());
  }
  Json synced(const std::string& id) {
    const HttpResponse reply = call("sync", id);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // The error key of a failed call.
  std::string failed(const std::string& action, const std::string& id) {
    const HttpResponse reply = call(action, id);
    EXPECT_EQ(reply.status, 400) << reply.body;
    return body_of(reply).value("error_key", "");
  }
  std::optional<std::string> last_sync_error(const std::string& id) const {
    return text("SELECT last_sync_error FROM integrations WHERE id = '" + id + "'");
  }
};

}  // namespace brevanto::testing
