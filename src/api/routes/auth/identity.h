#pragma once
// What the handlers of the auth group (and the OpenID login) share on the HTTP side: the
// client address of a request and the adapter through which the access use cases reach the
// server's limiter (the login answers are access/wire.h). The caller's user with a permission in company
// "default" is require_installation_permission (api/guards.h); the token of a request is
// session_token there.

#include <string>
#include <string_view>

#include "access/login.h"
#include "access/model.h"
#include "api/http.h"
#include "api/rate_limiter.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

struct AppState;

struct RequestContext;

// The client address of rate-limit keys and audit details: the peer address of the connection,
// unless that peer is one of the trusted proxies (addresses separated by commas). Then it is
// the right-most address of the x-forwarded-for headers that is no trusted proxy (the client as
// the outermost of the proxies saw it; entries further left are whatever the client wrote),
// else the x-real-ip address, else the peer. Nobody else can pick their own limiter bucket or
// audit address with these headers. "unknown" when nothing is known.
std::string client_ip(const Request& request, std::string_view trusted_proxies);
// The same with the installation's setting trusted_proxy_addresses (settings/settings.h).
std::string client_ip(const RequestContext& ctx);

using SessionUser = access::SessionUser;

// The server's login limiter as the use cases count attempts. A login that finds the limit
// filled by others' checks in flight waits for them this long at most: a check takes tens of
// milliseconds, so only a stalled server makes it refuse.
class LimiterCounter final : public access::AttemptCounter {
 public:
  static constexpr std::chrono::milliseconds kLongestLoginWait{10'000};

  explicit LimiterCounter(RateLimiter& limiter) : limiter_(limiter) {}
  std::optional<std::size_t> check_and_record(const std::vector<std::string>& keys) override {
    return limiter_.check_and_record(keys);
  }
  std::optional<std::size_t> hold(const std::vector<std::string>& keys) override {
    return limiter_.hold_attempt(keys, kLongestLoginWait);
  }
  void release(const std::vector<std::string>& keys, bool counted) override { limiter_.release_attempt(keys, counted); }
  void reset(const std::string& key) override { limiter_.reset(key); }

 private:
  RateLimiter& limiter_;
};

// The integrations master key that seals one-time-code secrets; null when the server has none.
const integrations::MasterKey* master_key(const AppState& app);

}  // namespace brevanto::api
