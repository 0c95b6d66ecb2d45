/*
 * Keeps pending logins in a list ordered by insertion, with a map from state to list position for
 * lookup. Both change together under the mutex, so each map entry points at a live list node.
 */
#include "access/oidc/pending_logins.h"

namespace brevanto::oidc {

PendingOidcLogins::PendingOidcLogins(std::size_t capacity, std::chrono::nanoseconds lifetime)
    : capacity_(capacity == 0 ? 1 : capacity), lifetime_(lifetime) {}

void PendingOidcLogins::put(PendingOidcLogin login) {
  const core::Timestamp now = core::now();
  std::lock_guard lock(mutex_);
  // Entries share one lifetime, so the expired ones are at the front.
  while (!entries_.empty() && (entries_.front().expires <= now || entries_.size() >= capacity_)) {
    by_state_.erase(entries_.front().login.state);
    entries_.pop_front();
  }
  if (auto old = by_state_.find(login.state); old != by_state_.end()) {
    entries_.erase(old->second);
    by_state_.erase(old);
  }
  // Copied first, because the next line moves login away and the map still needs its key.
  std::string state = login.state;
  entries_.push_back(Entry{std::move(login), now + lifetime_});
  by_state_[std::move(state)] = std::prev(entries_.end());
}

std::optional<PendingOidcLogin> PendingOidcLogins::take(const std::string& state) {
  const core::Timestamp now = core::now();
  std::lock_guard lock(mutex_);
  auto found = by_state_.find(state);
  if (found == by_state_.end()) return std::nullopt;
  Entry entry = std::move(*found->second);
  entries_.erase(found->second);
  by_state_.erase(found);
  // Checked after the removal, so an expired record is dropped too.
  if (entry.expires <= now) return std::nullopt;
  return std::move(entry.login);
}

std::size_t PendingOidcLogins::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace brevanto::oidc
