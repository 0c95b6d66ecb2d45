#pragma once
// The HTTP transport: reads requests on a small event loop, hands each complete request to a
// pool of workers that call the service with our own Request, and writes the Reply back. The
// only place that sees the HTTP and networking libraries.
//
// Slow or idle clients cost a connection, never a worker: the request head must arrive within
// a total deadline, a body at a minimum rate, an idle keep-alive connection is closed, and the
// connections of one client address are capped. A request's body limit is judged from its head
// on a worker (the judgement may read the database) before any of the body is read. A body
// larger than that limit is not read: the service gets the request with body_refused set (the
// router answers 413, or the refusal that made the limit 0), and the connection is closed
// after the reply. A multipart/form-data body is read into its parts; one
// that does not read reaches the service with form_unreadable set (the router answers 400). A
// body planned for a file is written to a BodyFile as it arrives, never held in memory.
//
// Framing is strict: a head whose body length or host could be read two ways (a
// Transfer-Encoding other than one `chunked`, no Host or two) is answered 400 without reaching
// the service, and the connection is closed, so nothing sent behind it is taken for a request.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "api/http.h"

namespace brevanto::api {

using Service = std::function<Reply(Request&)>;
// The largest body the request may have, and whether it goes into a file (Request::body_file)
// rather than memory, judged from its head (method, path, query, headers). Called on a worker
// for requests that have a body.
using BodyLimit = std::function<BodyPlan(const Request&)>;

struct TransportLimits {
  // The request line and headers must arrive whole within this time, counted from the
  // connection (or, on a kept-alive connection, from the first byte of the request).
  std::chrono::milliseconds header_timeout{10'000};
  // A kept-alive connection without a new request is closed after this time.
  std::chrono::milliseconds idle_timeout{5'000};
  // Bodies (and replies) must move at this average rate after a grace of header_timeout.
  std::size_t min_bytes_per_second = 4 * 1024;
  std::size_t max_header_bytes = 64 * 1024;
  // Further connections from an address that holds this many are closed at once.
  std::size_t max_connections_per_client = 128;
  // Threads that call the service; slow clients never hold one.
  std::size_t workers = 8;
  // The body limit when the server has no BodyLimit function.
  std::size_t max_body = 64 * 1024 * 1024;
};

class HttpServer {
 public:
  explicit HttpServer(Service service, BodyLimit body_limit = {}, TransportLimits limits = {});
  ~HttpServer();  // stops and joins
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host (an IP address):port; port 0 takes any free port. Returns the bound port;
  // throws on failure.
  int bind(const std::string& host, int port);
  // Serves until stop(), on the calling thread; false when serving ended with an error.
  [[nodiscard]] bool listen();
  // Serves on a thread of its own and returns at once (connections are accepted from bind on).
  void start();
  // Stops accepting, lets the service calls under way finish, and closes every connection.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::api
