/*
 * Sends one HTTP request with libcurl and returns status, headers and body, or throws an Error
 * whose kind tells what went wrong. fetch sets up a fresh handle per call; during the transfer
 * libcurl calls back into open_checked_socket to approve each address and into on_header and
 * on_data to collect the answer. These callbacks cannot throw through libcurl, so they leave flags
 * in SocketGate and Sink, which fetch reads once the transfer has ended.
 */
#include "net/http.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>

#include "core/unicode.h"
#include "core/version.h"

namespace brevanto::net {

namespace {

// call_once makes concurrent first requests wait until libcurl's global setup is done, and later
// ones skip it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every connection the request opens passes here with the address it goes to, after name
// resolution: the address that is checked is the one connected to.
struct SocketGate {
  AddressCheck check = AddressCheck::None;
  bool plain_http = false;
  bool refused = false;
};

curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* gate = static_cast<SocketGate*>(user);
  std::optional<AddressClass> c;
  if (purpose == CURLSOCKTYPE_IPCXN && address->family == AF_INET) {
    c = classify_address(AF_INET, reinterpret_cast<const unsigned char*>(
                                      &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr));
  } else if (purpose == CURLSOCKTYPE_IPCXN && address->family == AF_INET6) {
    c = classify_address(AF_INET6, reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr.s6_addr);
  }
  if (!c || !admits(gate->check, *c) || (gate->plain_http && *c != AddressClass::Loopback)) {
    gate->refused = true;
    // libcurl may go on to another address of the same name, so a refusal here need not end the
    // request.
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

// The body and the header lines of the answer, each within the cap.
struct Sink {
  std::size_t limit = 0;
  std::string body;
  std::size_t header_bytes = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit. With a limit of 1000 and 900
  // bytes held, a chunk of 100 still fits and one of 200 ends the transfer.
  if (sink->body.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Counted apart from the body and not reset by an interim answer, so the header lines of all
  // answers to one request share one limit.
  sink->header_bytes += n;
  if (sink->header_bytes > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    sink->headers.clear();  // an interim answer (1xx) came before
    return n;
  }
  // Splits at the first colon, so a value may contain more of them. The blank line that ends the
  // headers has no colon and is skipped. Names are stored in lower case, which Response::header
  // relies on.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    sink->headers.emplace_back(core::ascii_lower(trimmed(line.substr(0, colon))),
                               std::string(trimmed(line.substr(colon + 1))));
  }
  return n;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

// Finds the name in any letter case and returns the first match when a header occurs more than
// once.
std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = core::ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

bool is_https(std::string_view url) { return core::ascii_lower(url.substr(0, 8)) == "https://"; }

Response fetch(const Request& request, const Options& options) {
  if (options.https_only && !is_https(request.url)) throw Error(Error::Kind::NotHttps, "the address is not https");
  global_init();
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw Error(Error::Kind::Unavailable, "HTTP client unavailable");
  CURL* h = easy.get();

  List headers(nullptr, curl_slist_free_all);
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (!grown) throw Error(Error::Kind::OutOfMemory, "HTTP client out of memory");
    // curl_slist_append returns the head of the grown list, usually the same pointer as before, so
    // ownership is let go first; a plain reset would free the list still in use. If the append
    // fails, the old list is still owned and gets freed.
    headers.release();
    headers.reset(grown);
  }

  Sink sink;
  sink.limit = options.max_response_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  SocketGate gate{options.address_check, !is_https(request.url), false};
  std::string user_agent = "Brevanto/";
  user_agent += brevanto::kVersion;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.https_only ? "https" : "http,https");
  // A redirect comes back as an ordinary answer; its target is not fetched.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // With None the gate is not installed, and its rule against plain http beyond loopback does not
  // apply either.
  if (options.address_check != AddressCheck::None) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &gate);
  }
  if (request.method != "GET") {
    // CUSTOMREQUEST only replaces the method word; the POST option below is what makes libcurl
    // send a body, so PUT or DELETE use both.
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size lets a body contain zero bytes. libcurl does not copy the body, so
    // request.body must stay unchanged until the transfer is over.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  // Tested first because libcurl reports an aborted callback only as a general write error.
  if (sink.too_large) {
    throw Error(Error::Kind::TooLarge,
                "the answer is larger than " + std::to_string(options.max_response_bytes) + " bytes");
  }
  // The refusal counts only if the request failed: when one address was refused and another one
  // connected, the answer is returned.
  if (rc != CURLE_OK && gate.refused) {
    throw Error(Error::Kind::AddressRefused, "the address connected to is local or private");
  }
  if (rc != CURLE_OK) throw Error(Error::Kind::Failed, error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
  // An error status such as 404 is an answer too and is returned, not thrown.
  Response response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.headers = std::move(sink.headers);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace brevanto::net
