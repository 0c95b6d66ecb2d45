#pragma once
// In-memory sliding-window limiters: a key is limited while at least max_attempts of its
// recorded attempts lie inside the window. Shared by all worker threads; one lock per limiter.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/http.h"
#include "core/clock.h"

namespace brevanto::api {

class RateLimiter {
 public:
  RateLimiter(std::size_t max_attempts, std::int64_t window_minutes);

  // Drops the key's attempts that left the window (and the key with none left); records nothing.
  bool is_limited(const std::string& key);
  void record_attempt(const std::string& key);
  void reset(const std::string& key);
  // The feature limiter's one call: key actor + ":" + feature; tests and, when not limited,
  // records under one lock, so parallel requests of one actor cannot slip past the maximum.
  bool check_and_record(std::string_view actor, std::string_view feature);
  // The same step over several keys (a login's address and user name): when none is limited,
  // one attempt on each; otherwise nothing is recorded. The index of the first limited key.
  std::optional<std::size_t> check_and_record(const std::vector<std::string>& keys);
  // An attempt whose outcome is not known yet (a password being checked), held on each key
  // until release_attempt. Held attempts count with the recorded ones against the maximum, so
  // parallel guesses cannot all be checked, but they never refuse: an attempt that finds the
  // maximum reached only with held ones waits, at most `wait`, until enough of them end. The
  // index of the first key limited by recorded attempts, or still full after the wait (nothing
  // held then).
  std::optional<std::size_t> hold_attempt(const std::vector<std::string>& keys, std::chrono::milliseconds wait);
  // Ends an attempt held on these keys, recording it on each when it counts.
  void release_attempt(const std::vector<std::string>& keys, bool counted);

 private:
  bool is_limited_locked(const std::string& key, core::Timestamp now);
  std::size_t held_locked(const std::string& key) const;

  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_map<std::string, std::vector<core::Timestamp>> attempts_;
  std::unordered_map<std::string, std::size_t> held_;
  std::size_t max_attempts_;
  std::chrono::nanoseconds window_;
};

// The application's two limiters with their fixed limits.
std::shared_ptr<RateLimiter> make_login_limiter();    // 5 attempts per 15 minutes
std::shared_ptr<RateLimiter> make_feature_limiter();  // 20 attempts per 5 minutes

// The actor part of a feature key: "api:" + the first 16 characters of a bearer token, else
// "sess:" + session id, else "anon". A request with a token is judged by its key (as the
// authentication layer does), so a session header it adds cannot open a fresh bucket.
std::string rate_limit_actor(const Headers& headers);

}  // namespace brevanto::api
