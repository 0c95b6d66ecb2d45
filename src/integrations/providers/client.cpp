/*
 * Shared helpers for provider clients: they choose the base address, check credentials, send
 * requests and read values out of the answers. Failures become IntegrationError, and the error
 * texts built from network messages, answer bodies or parser messages have the caller's secret
 * replaced first. The request helpers do not examine the answer's status; provider_error turns an
 * answer into an error for the caller to throw. The JSON readers at the end do not throw for
 * missing or mistyped members but return a default, an empty text or no value.
 */
#include "integrations/providers/client.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "integrations/provider_config_wire.h"
#include "json/float_text.h"
#include "net/status_text.h"

namespace brevanto::integrations::providers {
namespace {

constexpr std::size_t kBodyExcerptChars = 200;
constexpr std::string_view kRedacted = "***";

std::string redacted(std::string text, std::string_view secret) {
  // An empty secret would match at every position and the loop would insert asterisks without end.
  if (secret.empty()) return text;
  // The search resumes behind the inserted mark, so a secret that itself consists of asterisks is
  // not found again in its own replacement.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size())) {
    text.replace(at, secret.size(), kRedacted);
  }
  return text;
}

}  // namespace

ProviderLimits provider_limits(std::chrono::seconds total_timeout) {
  ProviderLimits limits;
  limits.total_timeout = total_timeout;
  return limits;
}

ProviderClient provider_http_client(const ProviderLimits& limits, bool fixed_base, net::AddressCheck address_check) {
  ProviderClient client;
  client.options.connect_timeout = limits.connect_timeout;
  client.options.total_timeout = limits.total_timeout;
  client.options.max_response_bytes = limits.max_answer_bytes;
  // Plain http is possible only when the base address is not the fixed one, as with a replaced
  // address on a test installation.
  client.options.https_only = fixed_base;
  client.options.address_check = address_check;
  return client;
}

ProviderBase provider_base_url(const nlohmann::ordered_json& config, std::string_view fixed, MockBase rule) {
  const std::optional<std::string> mock = allowed_mock_base_url(config);
  // The rules differ only for an empty text: AnyStringReplaces takes it as the base address, the
  // other rule falls back to the fixed one. The flag returned is true only for the fixed address.
  if (mock && (rule == MockBase::AnyStringReplaces || !mock->empty())) return {*mock, false};
  return {std::string(fixed), true};
}

std::string required_credential(const nlohmann::ordered_json& credentials, std::string_view member) {
  // A value that is not an object gets end() here, so it is reported as "missing", just like an
  // absent, non-text or empty member.
  const auto it = credentials.is_object() ? credentials.find(std::string(member)) : credentials.end();
  if (it == credentials.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw IntegrationError(IntegrationError::Kind::InvalidCredentials, std::string(member) + " missing");
  }
  const std::string& value = it->get_ref<const std::string&>();
  // Credentials travel in header lines: a line break would end the line and start another.
  const bool control = std::any_of(value.begin(), value.end(), [](char c) {
    // char may be signed, and then a UTF-8 byte such as 0xC3 would be negative and pass for a
    // control character; as unsigned it is 195 and is accepted.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  if (control) {
    throw IntegrationError(IntegrationError::Kind::InvalidCredentials, std::string(member) + " contains control characters");
  }
  return value;
}

net::Response provider_get(const ProviderClient& client, const std::string& url, std::vector<std::string> headers,
                           std::string_view secret) {
  try {
    return net::fetch(net::Request{"GET", url, std::move(headers), {}}, client.options);
  } catch (const net::Error& e) {
    // The exception's text is not under this function's control, so the secret is removed before
    // it is passed on.
    throw IntegrationError(IntegrationError::Kind::Network, redacted(e.what(), secret));
  }
}

net::Response provider_post(const ProviderClient& client, const std::string& url, std::vector<std::string> headers,
                            std::string body, std::string_view secret) {
  try {
    return net::fetch(net::Request{"POST", url, std::move(headers), std::move(body)}, client.options);
  } catch (const net::Error& e) {
    throw IntegrationError(IntegrationError::Kind::Network, redacted(e.what(), secret));
  }
}

IntegrationError provider_error(std::string_view name, std::string_view path, const net::Response& answer,
                                std::string_view secret) {
  // Redacted over the whole body, before the cut to 200 characters: a secret straddling the cut
  // would otherwise lose its tail, no longer match, and leave its beginning in the message.
  const std::string body = redacted(core::sanitize_utf8(answer.body), secret);
  return IntegrationError(IntegrationError::Kind::Provider, std::string(name) + " " + std::string(path) +
                                                                " returned " + status_text(answer.status) + ": " +
                                                                truncate_chars(body, kBodyExcerptChars));
}

nlohmann::ordered_json parse_answer(const net::Response& answer, std::string_view secret) {
  try {
    return nlohmann::ordered_json::parse(answer.body);
  } catch (const nlohmann::json::exception& e) {
    // The parser's message can quote the text it stopped at, which may include the secret.
    throw IntegrationError(IntegrationError::Kind::Provider, "parse JSON: " + redacted(e.what(), secret));
  }
}

// The limit counts characters, not bytes, and excludes the ellipsis: with max 200, a text of 200
// comes back unchanged and one of 201 becomes 200 characters plus the ellipsis.
std::string truncate_chars(std::string_view text, std::size_t max) {
  if (core::char_count(text) <= max) return std::string(text);
  return std::string(core::first_chars(text, max)) + "\u2026";
}

std::string status_text(long status) { return net::status_text(status); }

// Accepts texts and numbers. Anything else, including an absent member or unparsable text, gives
// the default Decimal, so a caller cannot tell it from a real value equal to that default;
// decimal_at keeps the two apart.
core::Decimal decimal_from_json(const nlohmann::ordered_json& value, std::string_view member) {
  if (!value.is_object()) return {};
  const auto it = value.find(std::string(member));
  if (it == value.end()) return {};
  if (it->is_string()) return core::Decimal::parse_wire(it->get_ref<const std::string&>()).value_or(core::Decimal{});
  // True for signed and unsigned integers alike, so only numbers held as doubles reach the branch
  // below.
  if (it->is_number_integer()) {
    // The integer's own digits: exact, where a detour through double would round large ones.
    return core::Decimal::parse_wire(it->dump()).value_or(core::Decimal{});
  }
  if (it->is_number_float()) {
    // The shortest text that reads back to the same double is the number as it was written.
    return core::Decimal::parse_wire_rounded(json::format_f64(it->get<double>())).value_or(core::Decimal{});
  }
  return {};
}

std::string text_or_empty(const nlohmann::ordered_json& object, std::string_view member) {
  if (!object.is_object()) return {};
  const auto it = object.find(std::string(member));
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Follows a JSON pointer such as "/amount/value" and accepts only text there: "12.50" is parsed,
// while the number 12.5 gives no value.
std::optional<core::Decimal> decimal_at(const nlohmann::ordered_json& value, std::string_view pointer) {
  try {
    // at throws for a missing step and json_pointer for a malformed path; both end in the catch
    // below as no value.
    const auto& at = value.at(nlohmann::ordered_json::json_pointer(std::string(pointer)));
    if (!at.is_string()) return std::nullopt;
    return core::Decimal::try_parse(at.get_ref<const std::string&>());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace brevanto::integrations::providers
