// The real server binary against slow and greedy clients: more trickling connections than it
// has workers stop no normal request and are closed at the header deadline; a body declared
// above its request's limit, or sent with credentials that do not verify, is refused before it
// is sent and costs the server no memory.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "server_process.h"
#include "support/raw_connection.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::RawConnection;
using testing::TempDir;
using testing::port_env;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(FrontDoor, TricklingClientsStopNobodyAndAreClosedAtTheHeadDeadline) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {port_env(port), "BREVANTO_HEADER_TIMEOUT_SECS=5"});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();

  // Twice as many as the transport has workers, each sending one byte of a request head every
  // 200 ms: no head is whole before the deadline.
  constexpr int kSlow = 16;
  const std::string request = "GET /api/v1/auth/mode HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Slow {
    std::unique_ptr<RawConnection> connection;
    Clock::time_point opened;
    std::optional<Clock::duration> closed_after;
  };
  std::vector<Slow> slow;
  for (int i = 0; i < kSlow; ++i) slow.push_back({std::make_unique<RawConnection>(port), Clock::now(), std::nullopt});
  std::atomic<int> rounds{0};
  std::atomic<int> open{kSlow};
  std::thread trickler([&] {
    const auto give_up = Clock::now() + 40s;
    for (std::size_t byte = 0; open > 0 && Clock::now() < give_up; ++byte) {
      for (Slow& s : slow) {
        if (s.closed_after) continue;
        if (!s.connection->send(request.substr(byte % request.size(), 1)) || s.connection->closed_within(0ms)) {
          s.closed_after = Clock::now() - s.opened;
          --open;
        }
      }
      ++rounds;
      std::this_thread::sleep_for(200ms);
    }
  });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{trickler};

  const auto wait_until = Clock::now() + 20s;
  while (rounds < 3 && Clock::now() < wait_until) std::this_thread::sleep_for(10ms);
  HttpClient client(port);
  client.set_timeout(3s);  // the fault this guards against left such a request waiting for good
  const auto asked = Clock::now();
  const auto normal = client.get("/api/v1/auth/mode");
  const double answered_in = seconds(Clock::now() - asked);
  const int open_when_answered = open;
  EXPECT_EQ(normal.status, 200);
  EXPECT_LT(answered_in, 3.0);
  EXPECT_EQ(open_when_answered, kSlow) << "the slow connections must still be open when the normal one is answered";

  while (open > 0 && Clock::now() < wait_until + 20s) std::this_thread::sleep_for(50ms);
  for (const Slow& s : slow) {
    ASSERT_TRUE(s.closed_after.has_value());
    EXPECT_GE(seconds(*s.closed_after), 4.5);
    EXPECT_LE(seconds(*s.closed_after), 20.0);
  }
  EXPECT_EQ(client.get("/api/v1/auth/mode").status, 200);
}

TEST(FrontDoor, BodyDeclaredAboveTheLimitIsRefusedBeforeItIsSent) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {port_env(port), "ADMIN_PASSWORD=front-door-secret"});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  const auto login = HttpClient(port).post_json("/api/v1/auth/login",
                                                R"({"username":"admin","password":"front-door-secret"})");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string session = nlohmann::json::parse(login.body).at("session_id");

  struct Case {
    const char* target;
    std::string credentials;  // header lines
    int status;
    const char* limit = "";  // named in the refusal
  };
  const Case cases[] = {
      {"/api/v1/auth/login", "", 413, "65536"},                                 // public route, no credentials
      {"/api/v1/relations", "X-Session-Id: " + session + "\r\n", 413, "2097152"},  // the route's own limit
      {"/api/v1/relations", "", 401},                                           // refused before the body matters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + std::string(" ") + std::to_string(c.status));
    RawConnection connection(port);
    // Only the head: a server that read the body first would never answer.
    ASSERT_TRUE(connection.send(std::string("POST ") + c.target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + c.credentials +
                                "Content-Length: 62914560\r\n\r\n"));
    const auto reply = connection.read_reply(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (c.status == 413) {
      EXPECT_EQ(reply->body, R"({"error":"error.request.too_large|limit=)" + std::string(c.limit) +
                                 R"(","error_key":"error.request.too_large","error_params":{"limit":")" + c.limit +
                                 R"("}})");
    }
    EXPECT_EQ(reply->header("x-content-type-options"), "nosniff");  // answered through the layers
    EXPECT_EQ(reply->header("connection"), "close");
  }
}

// A field of the server's /proc status ("VmHWM", "VmRSS") in bytes.
std::uint64_t memory_of(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

TEST(FrontDoor, MadeUpCredentialsAreRefusedBeforeTheBodyAndCostTheServerNoMemory) {
  TempDir cwd;
  const int port = testing::free_loopback_port();
  Server server(cwd.path(), {port_env(port)});
  ASSERT_TRUE(server.serving(port)) << server.stderr_text();
  constexpr std::uint64_t kBody = 64 * 1024 * 1024;
  const std::string piece(256 * 1024, 'x');
  // Sends the head, takes the answer, then sends the body all the same, as far as the server
  // lets it; the answer's status.
  const auto refused = [&](const std::string& target, const std::string& credentials) {
    RawConnection connection(port);
    EXPECT_TRUE(connection.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credentials +
                                "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                                std::to_string(kBody) + "\r\n\r\n"));
    const auto reply = connection.read_reply(10s);
    if (!reply) return 0;
    EXPECT_EQ(reply->header("connection"), "close");
    for (std::uint64_t sent = 0; sent < kBody && connection.send(piece); sent += piece.size()) {
    }
    return reply->status;
  };
  EXPECT_EQ(refused("/api/v1/bank/parse", "X-Session-Id: warm-up\r\n"), 401);  // the server's own first use

  // From here the peak counts afresh.
  testing::write_file("/proc/" + std::to_string(server.pid()) + "/clear_refs", "5");
  const std::uint64_t before = memory_of(server.pid(), "VmHWM");
  EXPECT_EQ(refused("/api/v1/bank/parse", "X-Session-Id: made-up\r\n"), 401);
  EXPECT_EQ(refused("/api/v1/client/upload", "Authorization: Bearer made-up\r\n"), 401);
  const std::uint64_t growth = memory_of(server.pid(), "VmHWM") - before;
  EXPECT_LT(growth, 16u * 1024 * 1024);
  RecordProperty("server_growth_kib", static_cast<int>(growth / 1024));
}

}  // namespace
}  // namespace brevanto::app
