#pragma once
// The logins that were sent to a provider and wait for their callback, by state. A record is
// taken at most once. Records expire, and the store holds a bounded number of them (the
// oldest gives way), so anonymous login requests cannot grow memory without bound. The lock
// is held for the map operation alone.

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/clock.h"

namespace brevanto::oidc {

struct PendingOidcLogin {
  std::string state;
  std::string provider_id;
  std::string code_verifier;
  std::string redirect_uri;
};

class PendingOidcLogins {
 public:
  static constexpr std::chrono::minutes kLifetime{10};
  static constexpr std::size_t kCapacity = 10'000;

  explicit PendingOidcLogins(std::size_t capacity = kCapacity,
                             std::chrono::nanoseconds lifetime = kLifetime);

  void put(PendingOidcLogin login);
  // Removes and gives the record of exactly this state; nothing when there is none or it expired.
  std::optional<PendingOidcLogin> take(const std::string& state);
  std::size_t size() const;

 private:
  struct Entry {
    PendingOidcLogin login;
    core::Timestamp expires;
  };
  std::size_t capacity_;
  std::chrono::nanoseconds lifetime_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_state_;
};

}  // namespace brevanto::oidc
