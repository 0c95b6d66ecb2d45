// The HTTP transport in-process: the whole application (router, layers, front-end fallback)
// behind the server on a loopback port, over a database of its own. Each input is the bytes a
// client sends on one connection, which then closes its sending side; the server must answer
// what it got and end the connection in time.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "api/api_router.h"
#include "api/app_state.h"
#include "api/rate_limiter.h"
#include "api/server.h"
#include "api/static_files.h"
#include "app/seeds.h"
#include "core/clock.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"
#include "support/test_db.h"

using namespace brevanto;

namespace {

constexpr int kReplyWaitMs = 30'000;  // well past the server's own deadlines

struct ServedApplication {
  ServedApplication() {
    app::seed_database(db.storage, brevanto::testing::test_db_url(db.dir));
    brevanto::testing::add_test_companies(db.storage);
    api::AppState state{db.storage, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(),
                        false, {}};
    application = std::make_unique<api::Application>(api::build_api_router(std::move(state)),
                                                     api::FrontEndFolders{front_end.path(), front_end.file("docs")});
    api::TransportLimits limits;
    limits.header_timeout = std::chrono::seconds(5);
    limits.workers = 2;
    server = std::make_unique<api::HttpServer>([this](api::Request& r) { return application->handle(r); },
                                               [this](const api::Request& head) { return application->body_limit(head); },
                                               limits);
    port = server->bind("127.0.0.1", 0);
    server->start();
  }
  ~ServedApplication() { server.reset(); }

  brevanto::testing::TestDb db;
  brevanto::testing::TempDir front_end;
  std::unique_ptr<api::Application> application;
  std::unique_ptr<api::HttpServer> server;
  int port = 0;
};

class Socket {
 public:
  explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    fuzz::require(fd_ >= 0, "a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timer interrupts calls now and then; an interrupted connect goes on by itself.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      fuzz::require(errno == EINTR, std::string("the server accepts: ") + std::strerror(errno));
      pollfd p{fd_, POLLOUT, 0};
      while (::poll(&p, 1, -1) < 0) fuzz::require(errno == EINTR, "the connection completes");
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
      fuzz::require(error == 0, std::string("the server accepts: ") + std::strerror(error));
    }
    // Reset on close: a run of millions of connections leaves no port waiting on this side.
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Sends what the server takes; it may close the connection before the end.
  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // Reads until the server closes the connection; false when it is still open at the deadline.
  bool read_to_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    char buffer[16 * 1024];
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EINTR)) return true;
    }
  }

 private:
  int fd_;
};

}  // namespace

BREVANTO_FUZZ_TARGET(http_transport) {
  static ServedApplication served;
  Socket socket(served.port);
  socket.send_all(input);
  socket.finish_sending();
  fuzz::require(socket.read_to_end(), "the server ends a connection whose client has stopped sending");
}
