#pragma once
// A local stand-in for an outside HTTP service, on 127.0.0.1 and a free port. It answers every
// GET with the status, body and content type that the test set, records what it was asked,
// and can hold its answer back so that the client times out. Stopped when destroyed, also when
// the test fails. Header-only, since test_support does not link the HTTP library: the test
// programs that include it do.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanto::testing {

struct StubRequest {
  std::string target;  // path and query as sent
  httplib::Headers headers;

  // Every value of the header, in the order sent.
  std::vector<std::string> header_values(const std::string& name) const {
    std::vector<std::string> values;
    const auto [first, last] = headers.equal_range(name);
    for (auto it = first; it != last; ++it) values.push_back(it->second);
    return values;
  }
};

class HttpStub {
 public:
  HttpStub() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      requests_.push_back({request.target, request.headers});
      // A held answer waits for release() (the destructor releases), at most 10 s.
      released_.wait_for(lock, std::chrono::seconds(10), [this] { return !holding_; });
      response.status = status_;
      response.set_content(body_, content_type_.c_str());
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the accept loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HttpStub() {
    release();
    server_.stop();
    thread_.join();
  }
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  int port() const { return port_; }
  // An address on the stub.
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void answer(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    content_type_ = std::move(content_type);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }
  std::vector<StubRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  int status_ = 200;
  std::string body_ = "{}";
  std::string content_type_ = "application/json";
  std::vector<StubRequest> requests_;
};

}  // namespace brevanto::testing
