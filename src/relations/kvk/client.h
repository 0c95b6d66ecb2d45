#pragma once
// The chamber-of-commerce register's search service: one GET per lookup to the configured
// address followed by "?kvkNummer=" and the number, with the installation's API key in the
// one extra header "apikey", through the server's HTTP client (net/http.h): every request has
// a connect and a total time limit, a size cap, and follows no redirect; only https is
// spoken, except to the installation-level test address below.
// The key is never logged, and no error text carries it: where the register's reply or the
// transport's message contains the key, it is replaced by "***".

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "relations/kvk/answer.h"

namespace brevanto::kvk {

// Where lookups go when the setting kvk_api_url has no row.
inline constexpr std::string_view kDefaultApiUrl = "https://api.kvk.nl/api/v1/zoeken";

// Installation-level test setting, read from the process environment (or config.env): an
// address that replaces kvk_api_url and may be plain http, so that tests reach a local stub.
// Unset in production; nothing a user can store reaches it.
inline constexpr const char* kBaseUrlOverrideVariable = "BREVANTO_KVK_BASE_URL_OVERRIDE";

struct ClientOptions {
  std::optional<std::string> base_url_override;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{15'000};
  std::size_t max_answer_bytes = 4 * 1024 * 1024;
};

// The defaults, with the test address when the variable is set and not empty.
ClientOptions client_options_from_env();

// The address without its trailing "/"s, then "?kvkNummer=" and the number.
std::string search_url(std::string_view api_url, std::string_view number);

// Looks up a number (eight ASCII digits) and gives the lookup answer (answer.h). Throws
// core::DomainError:
//   Storage with the cause        the request cannot be built (an address that is not https,
//                                 a key that cannot travel in a header)
//   Storage "kvk lookup failed: " the request cannot be carried out (connection, TLS, time limit)
//   Storage "kvk parse: "         a 2xx reply that is not JSON
//   Validation "<key>|status=<code> <reason>&body=<the reply's first 200 characters>" for any
//     other status, the key "error.kvk.api_key_invalid" (401, 403), "error.kvk.not_found" (404)
//     or "error.kvk.lookup_failed".
KvkAnswer lookup(const std::string& number, const std::string& api_key, const std::string& api_url,
                 const ClientOptions& options);

}  // namespace brevanto::kvk
