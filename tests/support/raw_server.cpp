/*
 * The constructor binds and listens before it starts the single thread that runs the accept loop,
 * so a client can connect as soon as the object exists. That thread handles one connection at a
 * time: it reads a request, stores it under mutex_ and then writes the answer, so a test that has
 * seen its reply finds the request in requests(). The destructor raises stop_, joins the thread
 * and then closes the listener.
 */
#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace brevanto::testing {

RawServer::RawServer(std::string answer) : answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so the kernel picks a free port; getsockname below writes the chosen one
  // back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("RawServer: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

namespace {

// The request's head and as much body as its Content-Length names; a second of silence ends it.
std::string read_request(int conn) {
  std::string request;
  char buffer[4096];
  for (;;) {
    const auto head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const auto length_at = request.find("Content-Length: ");
      const std::size_t length =
          length_at != std::string::npos && length_at < head_end ? std::stoul(request.substr(length_at + 16)) : 0;
      // With the blank line at offset 100 and a Content-Length of 20, the request is complete at
      // 100 + 4 + 20 = 124 bytes.
      if (request.size() >= head_end + 4 + length) return request;
    }
    pollfd r{conn, POLLIN, 0};
    if (poll(&r, 1, 1000) <= 0) return request;
    const ssize_t n = read(conn, buffer, sizeof buffer);
    if (n <= 0) return request;
    request.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::run() {
  std::vector<int> held;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // While nobody connects, the loop looks at stop_ again about every 20 ms.
    if (poll(&p, 1, 20) <= 0) continue;
    const int conn = accept(listener_, nullptr, nullptr);
    if (conn < 0) continue;
    if (answer_.empty()) {
      held.push_back(conn);
      continue;
    }
    const std::string request = read_request(conn);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    std::size_t sent = 0;
    while (sent < answer_.size()) {
      // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would end the test
      // process.
      const ssize_t n = send(conn, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(conn);
  }
  for (int conn : held) close(conn);
}

}  // namespace brevanto::testing
