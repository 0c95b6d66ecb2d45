/*
 * Turns one register number into a KvkAnswer through a single GET, and reports each failure it
 * foresees as a core::DomainError. lookup() picks the address, refuses what may not be sent,
 * fetches, and then splits on the status: a 2xx body goes to answer_from_reply, anything else
 * becomes a validation error built from error_key and an excerpt. Foreign text, whether from the
 * transport, the parser or the register, passes through redacted() before it enters an error.
 */
#include "relations/kvk/client.h"

#include <algorithm>
#include <cstdlib>

#include "core/error.h"
#include "core/unicode.h"
#include "net/http.h"
#include "net/status_text.h"
#include "relations/kvk/answer.h"

namespace brevanto::kvk {
namespace {

constexpr std::size_t kBodyExcerptChars = 200;
constexpr std::string_view kRedacted = "***";

// Every occurrence of the key replaced, so that no text leaving this file carries it.
std::string redacted(std::string text, const std::string& key) {
  // An empty key is found at every position, so the loop below would insert "***" without end.
  if (key.empty()) return text;
  // The search resumes behind the inserted "***": a key that is itself "*" would otherwise match
  // its own replacement forever.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + kRedacted.size())) {
    text.replace(at, key.size(), kRedacted);
  }
  return text;
}

// Control characters would end the header line and start another.
bool fits_header(std::string_view value) {
  // Compared as unsigned, since with a signed char the bytes from 0x80 up would be negative and
  // count as control characters. Tab passes, DEL does not.
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::string_view error_key(long status) {
  if (status == 401 || status == 403) return "error.kvk.api_key_invalid";
  if (status == 404) return "error.kvk.not_found";
  return "error.kvk.lookup_failed";
}

}  // namespace

ClientOptions client_options_from_env() {
  ClientOptions options;
  const char* value = std::getenv(kBaseUrlOverrideVariable);
  // A variable set to nothing counts as unset. This matters because a present override lifts the
  // https requirement in lookup().
  if (value != nullptr && *value != '\0') options.base_url_override = value;
  return options;
}

std::string search_url(std::string_view api_url, std::string_view number) {
  while (api_url.ends_with('/')) api_url.remove_suffix(1);
  // The number is appended without percent-encoding, which eight digits do not need: "zoeken//"
  // and 12345678 give "zoeken?kvkNummer=12345678".
  return std::string(api_url) + "?kvkNummer=" + std::string(number);
}

KvkAnswer lookup(const std::string& number, const std::string& api_key, const std::string& api_url,
                 const ClientOptions& options) {
  const bool test_address = options.base_url_override.has_value();
  const std::string url = search_url(test_address ? *options.base_url_override : api_url, number);
  // The key must never travel in clear: a stored address is used only over https.
  if (!test_address && !net::is_https(url)) throw core::DomainError::storage("kvk_api_url is not an https address");
  if (!fits_header(api_key)) throw core::DomainError::storage("kvk_api_key contains control characters");

  net::Options request_options;
  request_options.connect_timeout = options.connect_timeout;
  request_options.total_timeout = options.total_timeout;
  request_options.max_response_bytes = options.max_answer_bytes;
  // The transport gets the same rule as the check above, so both must change together.
  request_options.https_only = !test_address;
  request_options.address_check = net::AddressCheck::None;  // the register's own address, or the test stub's
  net::Response reply;
  try {
    reply = net::fetch(net::Request{"GET", url, {"apikey: " + api_key}, {}}, request_options);
  } catch (const net::Error& e) {
    switch (e.kind()) {
      case net::Error::Kind::TooLarge:
        throw core::DomainError::storage("kvk lookup failed: the reply is larger than " +
                                         std::to_string(options.max_answer_bytes) + " bytes");
      case net::Error::Kind::Unavailable:
        throw core::DomainError::storage("kvk client: the HTTP client cannot be created");
      case net::Error::Kind::OutOfMemory: throw core::DomainError::storage("kvk client: out of memory");
      default: throw core::DomainError::storage("kvk lookup failed: " + redacted(e.what(), api_key));
    }
  }
  const long status = reply.status;
  if (status >= 200 && status <= 299) {
    try {
      return answer_from_reply(reply.body, number);
    } catch (const core::DomainError& e) {  // the parser quotes what it read
      throw core::DomainError::storage(redacted(e.text(), api_key));
    }
  }

  // Redacted before the excerpt is cut: a key lying across the 200th character would otherwise
  // lose its tail, no longer match, and leave its first part in the message.
  const std::string body = redacted(core::sanitize_utf8(reply.body), api_key);
  throw core::DomainError::validation(std::string(error_key(status)) + "|status=" + net::status_text(status) +
                                      "&body=" + std::string(core::first_chars(body, kBodyExcerptChars)));
}

}  // namespace brevanto::kvk
