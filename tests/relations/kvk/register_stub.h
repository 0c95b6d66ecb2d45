#pragma once
// A local stand-in for the chamber-of-commerce register's search service, on 127.0.0.1 and a
// free port. It answers every GET with the status, body and content type that the test set,
// records what it was asked, and can hold its answer back so that the client times out.
// Stopped when destroyed, also when the test fails. Header-only: it is used by the client's
// tests and by the route tests, which build into different test programs.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanto::testing {

struct RegisterRequest {
  std::string target;  // path and query as sent
  std::vector<std::string> apikeys;  // every "apikey" header value
};

class RegisterStub {
 public:
  RegisterStub() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      RegisterRequest seen{request.target, {}};
      for (std::size_t i = 0; i < request.get_header_value_count("apikey"); ++i) {
        seen.apikeys.push_back(request.get_header_value("apikey", i));
      }
      requests_.push_back(std::move(seen));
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
  ~RegisterStub() {
    release();
    server_.stop();
    thread_.join();
  }
  RegisterStub(const RegisterStub&) = delete;
  RegisterStub& operator=(const RegisterStub&) = delete;

  int port() const { return port_; }
  // The search endpoint's address on the stub.
  std::string url(const std::string& path = "/api/v1/zoeken") const {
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
  std::vector<RegisterRequest> requests() const {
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
  std::vector<RegisterRequest> requests_;
};

}  // namespace brevanto::testing
