#pragma once
// The one outbound HTTP client. Every request has a connect and a total time limit (name
// resolution included) and a cap on the size of the answer; it follows no redirect (a 3xx
// comes back as it is), uses no proxy, and names itself with the server's user agent.
// Optionally it speaks https only and checks the address of every connection it opens: the
// check is made on the very address connected to, after name resolution, so a second name
// lookup cannot send the request elsewhere.
//
//   net::Options options;
//   options.total_timeout = std::chrono::seconds(15);
//   const net::Response answer = net::fetch({"GET", url, {"Accept: application/json"}, {}}, options);
//   if (answer.status != 200) ...
//
// Callers turn net::Error into their own error texts by its kind.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/address.h"

namespace brevanto::net {

struct Request {
  std::string method = "GET";        // "GET", "POST", or another method sent as it is
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; the caller keeps line breaks out
  std::string body;                  // sent when the method is not GET
};

struct Options {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  std::size_t max_response_bytes = 1024 * 1024;  // the body; the header lines have the same cap
  bool https_only = true;
  // With a check, plain http (allowed only when https_only is off) reaches loopback only.
  AddressCheck address_check = AddressCheck::PublicOnly;
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer; names in lower case
  std::string body;

  // The value of the first header of that name (any case), without surrounding blanks.
  std::optional<std::string> header(std::string_view name) const;
};

class Error : public std::runtime_error {
 public:
  enum class Kind {
    NotHttps,        // https_only, and the URL is no https URL; nothing was sent
    AddressRefused,  // the address check refused every address the name resolved to
    TooLarge,        // the answer passed max_response_bytes
    Unavailable,     // the HTTP client could not be created
    OutOfMemory,
    Failed,          // connection, TLS, time limit, ...: the text is the transport's message
  };
  Error(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Whether the URL begins with "https://" (any case).
bool is_https(std::string_view url);

// Sends the request and answers whatever status came back. Throws Error.
Response fetch(const Request& request, const Options& options);

}  // namespace brevanto::net
