#pragma once
// The HTTP transport: a thread pool that reads requests, hands each to the service as our own
// Request and writes the Reply back. The only place that sees the HTTP library.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "api/http.h"

namespace brevanto::api {

using Service = std::function<Reply(Request&)>;

class HttpServer {
 public:
  // max_body: the largest request body read at all (routes refuse smaller limits themselves).
  explicit HttpServer(Service service, std::size_t max_body = 64 * 1024 * 1024);
  ~HttpServer();  // stops and joins
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port; port 0 takes any free port. Returns the bound port; throws on failure.
  int bind(const std::string& host, int port);
  // Serves until stop(), on the calling thread; false when serving ended with an error.
  [[nodiscard]] bool listen();
  // Serves on a thread of its own and returns once the server accepts connections.
  void start();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::api
