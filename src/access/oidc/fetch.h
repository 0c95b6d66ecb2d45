#pragma once
// Outbound HTTP to identity providers. Every request has a connect and a total time limit
// (name resolution included), follows no redirect, uses no proxy, and goes only to https
// addresses that are public (no loopback, private, link-local or unspecified one). The check
// is made on the very address each connection is opened to, after resolution, so a second
// name lookup cannot send the request elsewhere. It holds at every request, not only when a
// provider is saved.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a request may be sent to this IPv4 or IPv6 address text. IPv4 addresses embedded
// in IPv6 (mapped, compatible, NAT64) are judged as IPv4. Text that is no address: false.
bool address_allowed(std::string_view address, const FetchOptions& options);
bool is_loopback_ip(std::string_view address);

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Throws Error with the reason (address refused, connection failed, time limit, ...).
HttpAnswer fetch(const HttpRequest& request, const FetchOptions& options);

}  // namespace brevanto::oidc
