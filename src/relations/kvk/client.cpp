#include "relations/kvk/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/error.h"
#include "core/unicode.h"
#include "relations/kvk/answer.h"
#include "relations/kvk/status_text.h"

namespace brevanto::kvk {
namespace {

constexpr std::size_t kBodyExcerptChars = 200;
constexpr std::string_view kRedacted = "***";

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every occurrence of the key replaced, so that no text leaving this file carries it.
std::string redacted(std::string text, const std::string& key) {
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + kRedacted.size())) {
    text.replace(at, key.size(), kRedacted);
  }
  return text;
}

// Control characters would end the header line and start another.
bool fits_header(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

bool is_https(std::string_view url) { return core::ascii_lower(url.substr(0, 8)) == "https://"; }

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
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
  if (value != nullptr && *value != '\0') options.base_url_override = value;
  return options;
}

std::string search_url(std::string_view api_url, std::string_view number) {
  while (api_url.ends_with('/')) api_url.remove_suffix(1);
  return std::string(api_url) + "?kvkNummer=" + std::string(number);
}

std::string lookup(const std::string& number, const std::string& api_key, const std::string& api_url,
                   const ClientOptions& options) {
  const bool test_address = options.base_url_override.has_value();
  const std::string url = search_url(test_address ? *options.base_url_override : api_url, number);
  // The key must never travel in clear: a stored address is used only over https.
  if (!test_address && !is_https(url)) throw core::DomainError::storage("kvk_api_url is not an https address");
  if (!fits_header(api_key)) throw core::DomainError::storage("kvk_api_key contains control characters");

  global_init();
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw core::DomainError::storage("kvk client: the HTTP client cannot be created");
  const std::string key_header = "apikey: " + api_key;
  HeaderList headers(curl_slist_append(nullptr, key_header.c_str()), curl_slist_free_all);
  if (!headers) throw core::DomainError::storage("kvk client: out of memory");

  CURL* h = easy.get();
  Sink sink;
  sink.limit = options.max_answer_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, test_address ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode rc = curl_easy_perform(h);
  if (sink.too_large) {
    throw core::DomainError::storage("kvk lookup failed: the reply is larger than " +
                                     std::to_string(options.max_answer_bytes) + " bytes");
  }
  if (rc != CURLE_OK) {
    const std::string cause = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
    throw core::DomainError::storage("kvk lookup failed: " + redacted(cause, api_key));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status <= 299) {
    try {
      return answer_from_reply(sink.body, number);
    } catch (const core::DomainError& e) {  // the parser quotes what it read
      throw core::DomainError::storage(redacted(e.text(), api_key));
    }
  }

  const std::string body = redacted(core::sanitize_utf8(sink.body), api_key);
  throw core::DomainError::validation(std::string(error_key(status)) + "|status=" + status_text(status) +
                                      "&body=" + std::string(core::first_chars(body, kBodyExcerptChars)));
}

}  // namespace brevanto::kvk
