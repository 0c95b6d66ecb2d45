#include "api/rate_limiter.h"

#include <algorithm>

namespace brevanto::api {

RateLimiter::RateLimiter(std::size_t max_attempts, std::int64_t window_minutes)
    : max_attempts_(max_attempts), window_(std::chrono::minutes(window_minutes)) {}

bool RateLimiter::is_limited_locked(const std::string& key, core::Timestamp now) {
  auto it = attempts_.find(key);
  if (it == attempts_.end()) return false;
  const core::Timestamp cutoff = now - window_;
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
  std::lock_guard lock(mutex_);
  attempts_.erase(key);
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
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (is_limited_locked(keys[i], now)) return i;
  }
  for (const std::string& key : keys) attempts_[key].push_back(now);
  return std::nullopt;
}

void RateLimiter::forget_attempt(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = attempts_.find(key);
  if (it == attempts_.end()) return;
  it->second.pop_back();
  if (it->second.empty()) attempts_.erase(it);
}

std::shared_ptr<RateLimiter> make_login_limiter() { return std::make_shared<RateLimiter>(5, 15); }
std::shared_ptr<RateLimiter> make_feature_limiter() { return std::make_shared<RateLimiter>(20, 5); }

std::string rate_limit_actor(const Headers& headers) {
  if (auto auth = visible_header(headers, "authorization"); auth && auth->size() > 7 && auth->starts_with("Bearer ")) {
    return "api:" + std::string(auth->substr(7, 16));
  }
  if (auto session = visible_header(headers, "x-session-id")) return "sess:" + std::string(*session);
  return "anon";
}

}  // namespace brevanto::api
