// The front door under hostile clients, over loopback against the whole API:
//  - requests per second of a public GET on one keep-alive connection while 0 or 64 other
//    connections trickle request heads that never end;
//  - the server's peak memory while 8 clients each declare a 60 MiB body to the public login
//    route and send it as fast as they can (the body is refused by its declared length).
// The server runs in this process; its peak resident size is read from /proc/self/status
// after resetting the peak through /proc/self/clear_refs.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"

namespace {

using namespace brevanto;

bench::BenchServer& bench_server() {
  static bench::BenchServer server(api::api_route_groups(), nullptr);
  return server;
}

// A plain blocking TCP connection to the bench server.
class Socket {
 public:
  explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("cannot connect");
    }
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The status of the reply's first line; 0 when none arrives.
  int read_status() {
    char buf[512];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 12) return 0;
    return std::atoi(buf + 9);
  }

 private:
  int fd_;
};

// Connections that send one byte of an endless request head every half second.
class Tricklers {
 public:
  Tricklers(int port, int count) {
    for (int i = 0; i < count; ++i) {
      sockets_.push_back(std::make_unique<Socket>(port));
      sockets_.back()->send("GET /api/v1/auth/mode HTTP/1.1\r\nX-Slow: ");
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        for (auto& s : sockets_) s->send("X");
        for (int i = 0; i < 50 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_RequestsWhileSlowClientsHoldConnections(benchmark::State& state) {
  const int port = bench_server().port();
  Tricklers slow(port, static_cast<int>(state.range(0)));
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  for (auto _ : state) {
    auto response = client.Get("/api/v1/auth/mode");
    if (!response || response->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["slow_connections"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RequestsWhileSlowClientsHoldConnections)->Arg(0)->Arg(64)->UseRealTime();

std::size_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

void BM_OversizedBodiesPeakMemory(benchmark::State& state) {
  constexpr int kClients = 8;
  constexpr std::size_t kDeclared = 60 * 1024 * 1024;
  const int port = bench_server().port();
  const std::string head = "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string(kDeclared) + "\r\n\r\n";
  const std::string block(64 * 1024, '{');
  double idle_mib = 0;
  double peak_mib = 0;
  double growth_mib = 0;  // the largest of the iterations
  std::atomic<int> refused{0};
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    idle_mib = static_cast<double>(status_kib("VmRSS")) / 1024;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&] {
        Socket socket(port);
        bool open = socket.send(head);
        std::size_t sent = 0;
        for (; open && sent < 1024 * 1024; sent += block.size()) open = socket.send(block);
        if (socket.read_status() == 413) ++refused;
        for (; open && sent < kDeclared; sent += block.size()) open = socket.send(block);  // an attacker goes on
      });
    }
    for (std::thread& t : clients) t.join();
    peak_mib = static_cast<double>(status_kib("VmHWM")) / 1024;
    growth_mib = std::max(growth_mib, peak_mib - idle_mib);
  }
  if (refused != kClients * static_cast<int>(state.iterations())) state.SkipWithError("a body was not refused");
  state.counters["idle_rss_MiB"] = idle_mib;
  state.counters["peak_rss_MiB"] = peak_mib;
  state.counters["growth_MiB"] = growth_mib;
}
BENCHMARK(BM_OversizedBodiesPeakMemory)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
