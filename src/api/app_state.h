#pragma once
// The shared state of every handler and state-taking layer: filled once at start-up, then
// read-only and shared by pointer. Only the limiters and the verified keys change inside, under
// their own locks.

#include <memory>
#include <string>

#include "access/api_keys.h"
#include "api/rate_limiter.h"
#include "core/clock.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations {
struct IntegrationsContext;
}

namespace brevanto::api {

struct AppState {
  storage::SqliteStorage storage;
  std::shared_ptr<RateLimiter> login_limiter;    // 5 attempts per 15 minutes
  std::shared_ptr<RateLimiter> feature_limiter;  // 20 attempts per 5 minutes
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
  core::Timestamp started_at;  // wall clock, base of the monitor's uptime
  bool single_user = false;
  // config.env beside the executable, whose browser_path line a save of that setting keeps in
  // step; empty when the executable's folder is unknown.
  std::string config_env_path;
  // The API keys verified since the start; a restore takes effect at the next start, with none.
  std::shared_ptr<access::VerifiedKeys> verified_keys = std::make_shared<access::VerifiedKeys>();
};

}  // namespace brevanto::api
