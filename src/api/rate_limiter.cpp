/*
 * Counts attempts per key in a sliding window and tells callers when a key has reached its
 * maximum. Finished attempts are timestamps in attempts_, attempts still running are counts in
 * held_, and mutex_ guards both maps. After a successful hold_attempt the caller must pass the
 * same keys to release_attempt, which drops the hold, records it if it counted, and wakes the
 * waiters.
 */
#include "api/rate_limiter.h"

#include <algorithm>

namespace brevanto::api {

RateLimiter::RateLimiter(std::size_t max_attempts, std::int64_t window_minutes)
    : max_attempts_(max_attempts), window_(std::chrono::minutes(window_minutes)) {}

// The caller must hold mutex_. Held attempts are not looked at here, so only recorded ones can
// limit a key.
bool RateLimiter::is_limited_locked(const std::string& key, core::Timestamp now) {
  auto it = attempts_.find(key);
  if (it == attempts_.end()) return false;
  const core::Timestamp cutoff = now - window_;
  // The window's far edge is outside: with 15 minutes, an attempt recorded at 12:00:00 no longer
  // counts at 12:15:00.
  std::erase_if(it->second, [&](core::Timestamp t) { return t <= cutoff; });
  if (it->second.empty()) {
    attempts_.erase(it);
    return false;
  }
  return it->second.size() >= max_attempts_;
}

bool RateLimiter::is_limited(const std::string& key) {
  std::lock_guard lock(mutex_);
  return is_limited_locked(key, core::now());
}

void RateLimiter::record_attempt(const std::string& key) {
  std::lock_guard lock(mutex_);
  attempts_[key].push_back(core::now());
}

void RateLimiter::reset(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    attempts_.erase(key);
  }
  released_.notify_all();  // an attempt waiting for room may find it now
}

bool RateLimiter::check_and_record(std::string_view actor, std::string_view feature) {
  std::string key;
  key.reserve(actor.size() + 1 + feature.size());
  key.append(actor).append(":").append(feature);
  std::lock_guard lock(mutex_);
  const core::Timestamp now = core::now();
  if (is_limited_locked(key, now)) return true;
  attempts_[key].push_back(now);
  return false;
}

std::optional<std::size_t> RateLimiter::check_and_record(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  const core::Timestamp now = core::now();
  // All keys are tested before the first is recorded, so a refused call leaves no trace on the
  // keys ahead of the limited one.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (is_limited_locked(keys[i], now)) return i;
  }
  for (const std::string& key : keys) attempts_[key].push_back(now);
  return std::nullopt;
}

std::size_t RateLimiter::held_locked(const std::string& key) const {
  auto it = held_.find(key);
  return it == held_.end() ? 0 : it->second;
}

std::optional<std::size_t> RateLimiter::hold_attempt(const std::vector<std::string>& keys,
                                                     std::chrono::milliseconds wait) {
  // Fixed once and on the steady clock, so neither repeated wake-ups nor a change of the system
  // time stretches the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mutex_);
  while (true) {
    const core::Timestamp now = core::now();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (is_limited_locked(keys[i], now)) return i;
    }
    // With a maximum of 5, 3 recorded and 2 held attempts fill a key; if one of them is released
    // uncounted, 3 + 1 leaves room. The wait gives up the mutex, so after each wake-up both tests
    // run again from the start.
    const auto full = std::find_if(keys.begin(), keys.end(), [&](const std::string& key) {
      auto recorded = attempts_.find(key);
      return (recorded == attempts_.end() ? 0 : recorded->second.size()) + held_locked(key) >= max_attempts_;
    });
    if (full == keys.end()) break;
    if (released_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return static_cast<std::size_t>(full - keys.begin());
    }
  }
  for (const std::string& key : keys) ++held_[key];
  return std::nullopt;
}

void RateLimiter::release_attempt(const std::vector<std::string>& keys, bool counted) {
  {
    std::lock_guard lock(mutex_);
    const core::Timestamp now = core::now();
    for (const std::string& key : keys) {
      auto it = held_.find(key);
      // A count that reaches zero is erased, so held_ contains just the keys with attempts still
      // running.
      if (it != held_.end() && --it->second == 0) held_.erase(it);
      if (counted) attempts_[key].push_back(now);
    }
  }
  released_.notify_all();
}

std::shared_ptr<RateLimiter> make_login_limiter() { return std::make_shared<RateLimiter>(5, 15); }
std::shared_ptr<RateLimiter> make_feature_limiter() { return std::make_shared<RateLimiter>(20, 5); }

std::string rate_limit_actor(const Headers& headers) {
  // A header of exactly "Bearer " has no token to build a key from, so the session header decides.
  if (auto auth = visible_header(headers, "authorization"); auth && auth->size() > 7 && auth->starts_with("Bearer ")) {
    return "api:" + std::string(auth->substr(7, 16));
  }
  if (auto session = visible_header(headers, "x-session-id")) return "sess:" + std::string(*session);
  return "anon";
}

}  // namespace brevanto::api
