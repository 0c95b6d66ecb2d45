#pragma once
// A local stand-in for the recognition service on 127.0.0.1 and a free port: POST /v1/ocr and
// POST /v1/ocr/batch answer what the test set for each path, every request is recorded with
// its form parts, and an answer can be held back until release() so that the client's time
// limit passes first. Stopped when destroyed, also when the test fails. Header-only, since
// test_support does not link the HTTP library: the test programs that include it do.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanto::testing {

struct QuilloPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct QuilloRequest {
  std::string target;  // path and query as sent
  std::vector<QuilloPart> parts;
};

struct QuilloAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class QuilloStub {
 public:
  QuilloStub() {
    for (const char* path : {"/v1/ocr", "/v1/ocr/batch"}) {
      server_.Post(path, [this, path](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        QuilloRequest seen{request.target, {}};
        for (const auto& [name, file] : request.files) {
          seen.parts.push_back({file.name, file.filename, file.content_type, file.content});
        }
        requests_.push_back(std::move(seen));
        released_.wait_for(lock, std::chrono::seconds(30), [this] { return !holding_; });
        const QuilloAnswer& answer = answers_[path];
        response.status = answer.status;
        response.set_content(answer.body, answer.content_type.c_str());
      });
    }
    answers_["/v1/ocr"] = {200, R"({"text":""})"};
    answers_["/v1/ocr/batch"] = {200, R"({"items":[]})"};
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~QuilloStub() {
    release();
    server_.stop();
    thread_.join();
  }
  QuilloStub(const QuilloStub&) = delete;
  QuilloStub& operator=(const QuilloStub&) = delete;

  std::string url(const std::string& suffix = "") const { return "http://127.0.0.1:" + std::to_string(port_) + suffix; }

  // path: "/v1/ocr" or "/v1/ocr/batch".
  void answer(const std::string& path, QuilloAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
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
  std::vector<QuilloRequest> requests() const {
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
  std::map<std::string, QuilloAnswer> answers_;
  std::vector<QuilloRequest> requests_;
};

}  // namespace brevanto::testing
