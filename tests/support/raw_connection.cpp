/*
 * Speaks HTTP over a bare loopback socket, so that a test controls the exact bytes sent and sees
 * when the server closes. Incoming bytes pass through read_more into pending_, which read_reply
 * and closed_within share. read_reply takes one complete reply off its front and leaves the rest
 * for the next call, so several replies may arrive together.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brevanto::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left(Clock::time_point deadline) {
  // Clamped at zero because poll takes a negative timeout as waiting without limit.
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

}  // namespace

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The destructor does not run when a constructor throws, so the socket has to be closed here.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the test program.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// False means that the peer closed or the connection failed; true may also mean that nothing
// arrived in time.
bool RawConnection::read_more(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;  // nothing yet
  char buf[16384];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  pending_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<HttpResponse> RawConnection::read_reply(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const auto head_end = pending_.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      HttpResponse head = parse_http_response(pending_.substr(0, head_end + 4));
      const std::size_t length = std::stoul(head.header("content-length").value_or("0"));
      // With the blank line found at 80 and a content length of 20, the reply needs 104 bytes; of
      // 150 pending, 46 stay for the next call. Without the header the body counts as empty.
      if (pending_.size() >= head_end + 4 + length) {
        HttpResponse reply = parse_http_response(pending_.substr(0, head_end + 4 + length));
        pending_.erase(0, head_end + 4 + length);
        return reply;
      }
    }
    if (Clock::now() >= deadline || !read_more(std::min(left(deadline), std::chrono::milliseconds(100)))) {
      return std::nullopt;
    }
  }
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (!read_more(std::min(left(deadline), std::chrono::milliseconds(100)))) return true;
    // What arrives while waiting for the close is thrown away, so replies still wanted must be
    // read before this call.
    pending_.clear();
  }
  return false;
}

}  // namespace brevanto::testing
