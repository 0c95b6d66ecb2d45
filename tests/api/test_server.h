#pragma once
// Serves a service on 127.0.0.1 and a free port for one test; stopped when destroyed, also
// when the test fails.

#include "api/server.h"
#include "support/http_client.h"

namespace brevanto::testing {

class TestServer {
 public:
  explicit TestServer(api::Service service, api::BodyLimit body_limit = {}, api::TransportLimits limits = {})
      : server_(std::move(service), std::move(body_limit), limits) {
    port_ = server_.bind("127.0.0.1", 0);
    server_.start();
  }
  int port() const { return port_; }
  HttpClient client() const { return HttpClient(port_); }

 private:
  api::HttpServer server_;
  int port_ = 0;
};

}  // namespace brevanto::testing
