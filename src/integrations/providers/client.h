#pragma once
// What every provider client shares: the outbound request with its limits, the base address
// a test installation may replace, and the error texts made of a service's answers.
//
//   const ProviderClient client = provider_http_client(limits, base.is_fixed, context.address_check);
//   const net::Response answer = provider_get(client, base.url + "/methods", {"Authorization: Bearer " + key}, key);
//   if (!is_success(answer.status)) throw provider_error("Mollie", "/methods", answer, key);
//
// Requests go through net::fetch: a connect and a total time limit, a cap on the answer's size,
// no redirect followed, and the address check of the integration's context on every connection
// (public addresses only, unless the installation allows private ones): a shop's address, or
// any other that users typed, cannot aim the server at itself or its network. The fixed service
// addresses are https only; a replaced address (only with BREVANTO_ALLOW_MOCK_PROVIDER_URLS=1)
// may be plain http. No error text carries the credential: every occurrence is replaced by "***".

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "core/percent_encoding.h"
#include "integrations/error.h"
#include "net/http.h"

namespace brevanto::integrations::providers {

using core::percent_encode;

// The limits of one provider request. The total limit is the provider family's (15, 20 or
// 30 s); tests pass short ones.
struct ProviderLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{15'000};
  std::size_t max_answer_bytes = 8 * 1024 * 1024;
};
ProviderLimits provider_limits(std::chrono::seconds total_timeout);

struct ProviderClient {
  net::Options options;
};
// A client for one request (nothing is kept between requests). fixed_base: the address is
// the service's own, so only https is spoken. address_check: the SyncContext's.
ProviderClient provider_http_client(const ProviderLimits& limits, bool fixed_base, net::AddressCheck address_check);

// Which base address a provider uses: its fixed one, or the configuration's mock_base_url
// where the installation allows it. Empty replaces: any string replaces the fixed base, the
// empty one included; otherwise only a non-empty string does.
enum class MockBase { AnyStringReplaces, OnlyNonEmptyReplaces };
struct ProviderBase {
  std::string url;
  bool is_fixed = true;
};
ProviderBase provider_base_url(const nlohmann::ordered_json& config, std::string_view fixed, MockBase rule);

// The credentials member as a non-empty text, else InvalidCredentials "<member> missing"
// (or "<member> contains control characters").
std::string required_credential(const nlohmann::ordered_json& credentials, std::string_view member);

// GET with the given header lines. A request that gets no answer (connection, time limit,
// size cap) throws Network with the transport's text.
net::Response provider_get(const ProviderClient& client, const std::string& url, std::vector<std::string> headers,
                           std::string_view secret);

// POST of the body with the given header lines, otherwise as provider_get.
net::Response provider_post(const ProviderClient& client, const std::string& url, std::vector<std::string> headers,
                            std::string body, std::string_view secret);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// Provider "<name> <path> returned <status text>: <body, at most 200 characters>".
IntegrationError provider_error(std::string_view name, std::string_view path, const net::Response& answer,
                                std::string_view secret);

// The answer's body as JSON, or Provider "parse JSON: " and the reader's text.
nlohmann::ordered_json parse_answer(const net::Response& answer, std::string_view secret);

// The text unchanged when it has at most max characters (code points), else its first max
// characters followed by "…".
std::string truncate_chars(std::string_view text, std::size_t max);

// "404 Not Found"; "599 <unknown status code>".
std::string status_text(long status);

// An amount from a JSON object's member: a text that reads as a decimal number, or a JSON
// number read from its shortest round-trip text (so 12.34 is exactly 12.34); zero for
// anything else (absent, null, boolean, array, object, unreadable text, no object).
core::Decimal decimal_from_json(const nlohmann::ordered_json& value, std::string_view member);

// The object's member when it is a text, else the empty text.
std::string text_or_empty(const nlohmann::ordered_json& object, std::string_view member);

// The text at a JSON pointer such as "/amount/value" read as a decimal; nothing when the
// member is absent, no text or no number.
std::optional<core::Decimal> decimal_at(const nlohmann::ordered_json& value, std::string_view pointer);

}  // namespace brevanto::integrations::providers
