#include "access/oidc/fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "core/version.h"
#include "access/oidc/error.h"
#include "access/oidc/url.h"

namespace brevanto::oidc {

namespace {

enum class AddressClass { Public, Loopback, Forbidden };

AddressClass classify_v4(const unsigned char* b) {
  if (b[0] == 127) return AddressClass::Loopback;
  if (b[0] == 0 || b[0] == 10) return AddressClass::Forbidden;                   // unspecified, private
  if (b[0] == 169 && b[1] == 254) return AddressClass::Forbidden;                // link-local
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return AddressClass::Forbidden;   // private
  if (b[0] == 192 && b[1] == 168) return AddressClass::Forbidden;                // private
  return AddressClass::Public;
}

AddressClass classify_v6(const unsigned char* b) {
  static const unsigned char zeros[16] = {};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const unsigned char nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, zeros, 15) == 0 && (b[15] == 0 || b[15] == 1)) {
    return b[15] == 1 ? AddressClass::Loopback : AddressClass::Forbidden;  // ::1, ::
  }
  if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, nat64, 12) == 0 || std::memcmp(b, zeros, 12) == 0) {
    return classify_v4(b + 12);
  }
  if ((b[0] & 0xFE) == 0xFC) return AddressClass::Forbidden;                     // unique local fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressClass::Forbidden;     // link-local fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return AddressClass::Forbidden;     // site-local fec0::/10
  return AddressClass::Public;
}

std::optional<AddressClass> classify(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return classify_v4(bytes);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return classify_v6(bytes);
  return std::nullopt;
}

bool allowed(AddressClass c, const FetchOptions& options) {
  return c == AddressClass::Public || (c == AddressClass::Loopback && options.allow_loopback_test_endpoints);
}

// The checked URL of a request; http only with the test setting (and then only to loopback
// addresses, which the socket gate enforces).
Url checked_url(std::string_view text, const FetchOptions& options) {
  Url url;
  try {
    url = parse_url(text);
  } catch (const UrlError& e) {
    throw Error("invalid endpoint URL: " + std::string(e.what()));
  }
  if (url.scheme != "https" && !(url.scheme == "http" && options.allow_loopback_test_endpoints)) {
    throw Error("endpoint is not https: " + url.scheme);
  }
  return url;
}

// Every connection the request opens passes here with the address it goes to, after name
// resolution: the address that is checked is the one connected to, so no second lookup can
// lead elsewhere.
struct SocketGate {
  const FetchOptions* options = nullptr;
  bool plain_http = false;
  bool refused = false;
};

curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* gate = static_cast<SocketGate*>(user);
  std::optional<AddressClass> c;
  if (purpose == CURLSOCKTYPE_IPCXN && address->family == AF_INET) {
    c = classify_v4(reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr));
  } else if (purpose == CURLSOCKTYPE_IPCXN && address->family == AF_INET6) {
    c = classify_v6(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr.s6_addr);
  }
  if (!c || !allowed(*c, *gate->options) || (gate->plain_http && *c != AddressClass::Loopback)) {
    gate->refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

FetchOptions fetch_options_from_env() {
  FetchOptions options;
  const char* value = std::getenv(kInsecureTestEndpointsVariable);
  options.allow_loopback_test_endpoints = value != nullptr && std::string_view(value) == "1";
  return options;
}

bool address_allowed(std::string_view address, const FetchOptions& options) {
  const auto c = classify(address);
  return c && allowed(*c, options);
}

bool is_loopback_ip(std::string_view address) { return classify(address) == AddressClass::Loopback; }

HttpAnswer fetch(const HttpRequest& request, const FetchOptions& options) {
  const Url target = checked_url(request.url, options);
  global_init();
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw Error("HTTP client unavailable");
  CURL* h = easy.get();

  List headers(nullptr, curl_slist_free_all);
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (!grown) throw Error("HTTP client out of memory");
    headers.release();
    headers.reset(grown);
  }

  Sink sink;
  sink.limit = options.max_answer_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string url = target.text();
  SocketGate gate{&options, target.scheme == "http", false};
  std::string user_agent = "Brevanto/";
  user_agent += brevanto::kVersion;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allow_loopback_test_endpoints ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &gate);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  if (sink.too_large) throw Error("answer larger than " + std::to_string(options.max_answer_bytes) + " bytes");
  if (rc != CURLE_OK && gate.refused) {
    throw Error("endpoint host " + target.host + " resolves to a local or private address");
  }
  if (rc != CURLE_OK) {
    throw Error(std::string("request to ") + target.host + " failed: " +
                (error_text[0] ? error_text : curl_easy_strerror(rc)));
  }
  HttpAnswer answer;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace brevanto::oidc
