#pragma once
// Outbound HTTP to identity providers, through the server's HTTP client (net/http.h) with the
// address check on: every request has a connect and a total time limit (name resolution
// included), follows no redirect, uses no proxy, and goes only to https addresses that are
// public (no loopback, private, link-local or unspecified one), judged on the very address
// each connection is opened to. It holds at every request, not only when a provider is saved.

#include <chrono>
#include <cstddef>

#include "net/http.h"

namespace brevanto::oidc {

struct FetchOptions {
  // Installation-level test setting: plain http and loopback addresses are allowed too, so
  // tests can use a local identity-provider stub. Private and link-local addresses stay refused.
  bool allow_loopback_test_endpoints = false;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  std::size_t max_answer_bytes = 1024 * 1024;
};

// Set to "1" in the process environment (or config.env) to turn the test setting on.
inline constexpr const char* kInsecureTestEndpointsVariable = "BREVANTO_OIDC_ALLOW_INSECURE_TEST_ENDPOINTS";
FetchOptions fetch_options_from_env();

// Throws Error with the reason (address refused, connection failed, time limit, ...).
net::Response fetch(const net::Request& request, const FetchOptions& options);

}  // namespace brevanto::oidc
