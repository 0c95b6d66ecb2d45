#pragma once
// A small HTTP/1.1 client for tests: one connection per request to a server on the loopback
// address, the reply read whole (Content-Length, chunked, or until the server closes). It
// sends exactly the request line, headers and body given, so tests can send what a browser
// or a hostile client would.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  HeaderList headers;  // in the order received
  std::string body;

  // The first value of a header (name compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// A whole response as received: head, then a chunked or Content-Length body or the rest.
HttpResponse parse_http_response(const std::string& raw);

class HttpClient {
 public:
  explicit HttpClient(int port, std::string host = "127.0.0.1");

  // Sends method and target as they stand; adds Host, Connection: close and, with a body or
  // for POST/PUT/PATCH, Content-Length unless the headers give one (a length the body need not
  // have, for a server that judges it from the head). Throws std::runtime_error on a transport failure.
  HttpResponse send(std::string_view method, std::string_view target, const HeaderList& headers = {},
                    std::string_view body = {}) const;
  HttpResponse get(std::string_view target, const HeaderList& headers = {}) const {
    return send("GET", target, headers);
  }
  // A JSON body with "Content-Type: application/json" unless the headers name another type.
  HttpResponse post_json(std::string_view target, std::string_view body, HeaderList headers = {}) const;

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  int port_;
  std::string host_;
  // Long enough for a busy machine: a test that needs an answer soon sets its own.
  std::chrono::milliseconds timeout_{120'000};
};

}  // namespace brevanto::testing
