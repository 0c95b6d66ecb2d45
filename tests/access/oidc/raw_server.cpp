/*
 * Answers each connection on a loopback port with the same fixed bytes, whatever the client sent,
 * or with an empty answer keeps connections open in silence. The constructor binds and starts one
 * thread, which serves clients one after another until the destructor sets stop_.
 */
#include "access/oidc/raw_server.h"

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
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // sin_port is still zero, so bind picks a free port; getsockname has to come last to write that
  // port back into address.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("RawServer: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
  stop_ = true;
  // Joining first keeps run() from polling a descriptor that is already closed.
  thread_.join();
  close(listener_);
}

void RawServer::run() {
  std::vector<int> held;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 20 ms timeout bounds how long an idle loop can miss stop_.
    if (poll(&p, 1, 20) <= 0) continue;
    const int conn = accept(listener_, nullptr, nullptr);
    if (conn < 0) continue;
    if (answer_.empty()) {
      // Closing here would show the client an end of stream instead of a server that stays silent.
      held.push_back(conn);
      continue;
    }
    char buffer[4096];
    pollfd r{conn, POLLIN, 0};
    if (poll(&r, 1, 1000) > 0) (void)!read(conn, buffer, sizeof buffer);
    std::size_t sent = 0;
    while (sent < answer_.size()) {
      // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a client that has
      // gone away into an error instead of a SIGPIPE that ends the process.
      const ssize_t n = send(conn, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(conn);
  }
  for (int conn : held) close(conn);
}

}  // namespace brevanto::testing
