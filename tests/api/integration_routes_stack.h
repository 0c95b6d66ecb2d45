#pragma once
// The integrations engine's stack (companies "acme" and "beta", the stand-in provider
// "standin", the users boss, bea, ada and rita of the journals stack) served with its
// integrations context, plus a stand-in client under the catalog kind "mollie" (so that the
// create route accepts it) that records what its test was given, fails its test when told to,
// and holds its test and sync while the tollgate's `held` is set. The user kim is a Klant of
// "acme" (may write, holds no integration key); bea is also Readonly in "beta".
//
// Every request goes through send_api(); at the end of each test no reply and no line of the
// captured logs may hold kSecretMark, the mark of every credential the tests send.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/log_capture.h"
#include "integrations_engine_stack.h"

namespace brevanto::testing {

inline constexpr const char* kSecretMark = "SECRET";

struct Tollgate {
  std::mutex mu;
  std::condition_variable changed;
  bool held = false;
  int waiting = 0;  // calls inside test or sync right now
  std::optional<integrations::IntegrationError> test_error;
  std::vector<std::string> tested_with;  // compact JSON of each test's credentials and config

  void release();
  // Waits (generously) until n calls are held; false when they never come.
  bool wait_for_held(int n);
};

class IntegrationRoutes : public IntegrationsEngine {
 protected:
  IntegrationRoutes();
  ~IntegrationRoutes() override;
  void TearDown() override;

  // A request as user ("boss" by default) with a JSON body when given.
  HttpResponse call(const std::string& method, const std::string& target, const std::optional<Json>& body = {},
                    const std::string& user = "boss");
  // Creates an integration of "acme" as boss and returns its id; fails the test otherwise.
  std::string create(Json body);
  std::optional<std::string> column(const std::string& id, const std::string& name) const;
  std::string credentials_blob(const std::string& id) const;  // hex of the stored blob
  std::int64_t audit_rows(const std::string& action, const std::string& id) const;

  std::shared_ptr<Tollgate> gate = std::make_shared<Tollgate>();

 private:
  std::mutex replies_mu_;
  std::vector<std::string> replies_;
  std::vector<std::unique_ptr<LogCapture>> logs_;
};

}  // namespace brevanto::testing
