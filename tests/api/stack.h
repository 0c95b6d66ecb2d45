#pragma once
// The whole HTTP stack on a loopback port over a fresh database: the API router with its
// layers (built as start-up builds it, over test route groups), the front-end fallback and the
// outer headers. Callers and their credentials:
//   admin     system group Admin of "default"            session s-admin
//   clerk     Boekhouder of "acme", linked to "acme"     session s-clerk, key "clerkkey-0123456789" (acme)
//   reader    Readonly of "acme", linked to "acme"       session s-reader, key "readerkey-abcdef" (acme)
//   loner     no groups, no links                        session s-loner
//   pretender a non-system group named "Admin" of "beta" (the system one renamed), linked to "beta"
//             session s-pretender
//   gone      inactive user                              session s-gone
// plus s-expired and s-pending (second factor pending) for clerk, and a key stored without
// prefix, "legacykey-999999" (clerk, acme).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/api_router.h"
#include "api/static_files.h"
#include "support/test_db.h"
#include "test_server.h"

namespace brevanto::testing {

inline const HeaderList kNoHeaders = {};
inline HeaderList session(const std::string& id) { return {{"X-Session-Id", id}}; }
inline HeaderList bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

class ApiStack : public ::testing::Test {
 protected:
  ApiStack();
  ~ApiStack() override;

  // Serves the test groups (and extra ones) behind the layers.
  void start(std::vector<api::Mount> extra = {});
  // Stops the server and drops the application: queued audit rows are written on the way.
  void stop();
  HttpClient client() const { return server->client(); }

  TestDb db;
  TempDir front_end;
  std::unique_ptr<api::Application> app;
  std::unique_ptr<TestServer> server;
};

// Test route groups: GET and POST answer what the handler saw of the request:
// "company=<ctx.company> caller=<user or -> key_company=<header or ->".
std::vector<api::Mount> echo_mounts();

}  // namespace brevanto::testing
