#pragma once
// A bare TCP server on 127.0.0.1 for the outbound-client tests: it accepts connections and
// either never answers or writes one canned answer and closes, keeping what it read of each
// request. Stopped when destroyed.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanto::testing {

class RawServer {
 public:
  // With no answer, connections are held open in silence until the server stops.
  explicit RawServer(std::string answer = {});
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Each answered request as read: head and body.
  std::vector<std::string> requests() const;

 private:
  void run();
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace brevanto::testing
