// The transport against slow, idle, greedy and busy clients: deadlines, body limits judged
// from the head, kept-alive connections and the cap on connections per client.

#include "api/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "api/static_files.h"
#include "support/raw_connection.h"
#include "test_server.h"

namespace brevanto::api {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;
using testing::RawConnection;
using testing::TestServer;
using Clock = std::chrono::steady_clock;

// Runs a server and talks to it over raw connections, so the tests can send broken, partial or
// back-to-back requests and watch when the connection closes. Most tests pair Echo, which
// describes and counts the requests it is handed, with a fixed body limit. A count of zero shows
// that the transport refused a request by itself; a reply in Echo's words shows that the service
// answered it. The last test puts an Application behind the server, so that its routes decide the
// limits.
constexpr std::size_t kLimit = 1000;

// Counts the requests it answers; tells what it got.
struct Echo {
  // The lambda from service() copies this pointer, so the test and the server's service share one
  // counter. It is atomic because the server may run the service on threads of its own.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  Service service() const {
    return [calls = calls](Request& request) {
      ++*calls;
      // The service is called even when the body was refused or the form did not read; these flags
      // are how it learns of it.
      if (request.body_refused) return Reply::text(413, "refused");
      if (request.form_unreadable) return Reply::text(400, "unreadable form");
      std::string out = request.method + " " + request.path + " " + std::to_string(request.body.size());
      for (const FormPart& part : request.form_parts) out += " " + part.name + "=" + part.content;
      return Reply::text(200, out);
    };
  }
};

// Gives each request the same allowance whatever its head says: 900 bytes pass, 1200 do not.
BodyLimit fixed_limit() {
  return [](const Request&) { return kLimit; };
}

// Deadlines short enough for a test to wait out. One byte every 50 ms is at most 20 bytes per
// second, far under the 1024 asked for here.
TransportLimits quick_limits() {
  TransportLimits limits;
  limits.header_timeout = 1s;
  limits.idle_timeout = 500ms;
  limits.min_bytes_per_second = 1024;
  return limits;
}

// The extra text must end each of its header lines with CRLF, since the blank line that ends the
// head follows it directly.
std::string head(std::string_view method, std::string_view target, std::string_view extra = "") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" + std::string(extra) + "\r\n";
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(HttpServer, KeptAliveConnectionServesManyRequestsAndPipelinedOnes) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit());
  RawConnection connection(server.port());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(connection.send(head("GET", "/n/" + std::to_string(i))));
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "GET /n/" + std::to_string(i) + " 0");
    EXPECT_EQ(reply->header("connection"), "keep-alive");
  }
  // Content-Length 3 is what separates abc from the next request: reading one byte more or less
  // would spoil the GET behind it.
  ASSERT_TRUE(connection.send(head("POST", "/a", "Content-Length: 3\r\n") + "abc" + head("GET", "/b")));
  EXPECT_EQ(connection.read_reply().value().body, "POST /a 3");
  EXPECT_EQ(connection.read_reply().value().body, "GET /b 0");
  EXPECT_EQ(*echo.calls, 52);
}

TEST(HttpServer, IdleKeptAliveConnectionIsClosed) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit(), quick_limits());
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(head("GET", "/")));
  ASSERT_TRUE(connection.read_reply());
  const auto start = Clock::now();
  EXPECT_TRUE(connection.closed_within(20s));
  // The clock here starts once the reply has been read, possibly a little later than the server's
  // own, so the bound sits below the 500 ms idle timeout.
  EXPECT_GE(seconds_since(start), 0.4);
}

TEST(HttpServer, SlowHeadOrBodyIsClosedWithoutReachingTheService) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit(), quick_limits());
  struct Case {
    const char* name;
    std::string opening;  // sent at once
    std::string trickle;  // then one byte every 50 ms
  };
  // The head is 31 bytes, so at 50 ms each it would take about 1.5 s, past the 1 s header
  // deadline, though no pause comes near the idle timeout. The body's 900 bytes stay under kLimit,
  // so size cannot be the reason for closing.
  const Case cases[] = {
      {"head", "", head("GET", "/slow")},
      {"body", head("POST", "/slow", "Content-Length: 900\r\n"), std::string(900, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server.port());
    const auto start = Clock::now();
    ASSERT_TRUE(connection.send(c.opening));
    bool closed = false;
    for (char byte : c.trickle) {
      // The wait for a close also sets the pace of the trickle; the close may show up here or as a
      // failed send.
      if (!connection.send(std::string(1, byte)) || connection.closed_within(50ms)) {
        closed = true;
        break;
      }
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(seconds_since(start), 0.9);  // the header deadline, or the body's grace
  }
  EXPECT_EQ(*echo.calls, 0);
}

TEST(HttpServer, MalformedOrOversizedHeadIsRefused) {
  Echo echo;
  TransportLimits limits;
  limits.max_header_bytes = 4096;
  TestServer server(echo.service(), fixed_limit(), limits);
  struct Case {
    std::string request;
    int status;
  };
  // The last head is well formed, but its 5000-byte value alone exceeds the 4096 allowed, hence
  // 431 instead of 400.
  const Case cases[] = {
      {head("GET", "/", "X-Control: a\x01b\r\n"), 400},
      {head("GET", "/", "X-Delete: a\x7f\r\n"), 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {head("POST", "/", "Content-Length: 1\r\nContent-Length: 2\r\n"), 400},
      {head("GET", "/", "X-Pad: " + std::string(5000, 'p') + "\r\n"), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(c.request));
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_TRUE(connection.closed_within(20s));
  }
  EXPECT_EQ(*echo.calls, 0);
}

// A head whose length or host could be read two ways is refused and its connection closed:
// the request hidden in its body is never served.
TEST(HttpServer, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit());
  // Placed behind each ambiguous head: a server that settled on another length could find it as
  // the next request and answer it.
  const std::string hidden = head("GET", "/hidden");
  const std::string post = "POST /a HTTP/1.1\r\n";
  // The first five vary the transfer coding, the next two pair chunked with a Content-Length or
  // with HTTP/1.0, and the last two have a clear length but a missing or doubled Host.
  const std::string cases[] = {
      head("POST", "/a", "Transfer-Encoding: gzip\r\n") + hidden,
      head("POST", "/a", "Transfer-Encoding: chunked, identity\r\n") + hidden,
      head("POST", "/a", "Transfer-Encoding: identity\r\n") + hidden,
      head("POST", "/a", "Transfer-Encoding: xchunked\r\n") + hidden,
      head("POST", "/a", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" + hidden,
      head("POST", "/a", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n" + hidden,
      "POST /a HTTP/1.0\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden,
      post + "Content-Length: 0\r\n\r\n" + hidden,
      post + "Host: t\r\nHost: u\r\nContent-Length: 0\r\n\r\n" + hidden,
  };
  for (const std::string& request : cases) {
    SCOPED_TRACE(request.substr(0, request.find(hidden)));
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(request));
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_FALSE(connection.read_reply(5s));
    EXPECT_TRUE(connection.closed_within(20s));
  }
  EXPECT_EQ(*echo.calls, 0);

  // One `chunked` frames the body, and the connection goes on with the request behind it.
  RawConnection connection(server.port());
  // The coding name is matched whatever its case, and the service sees the 3 decoded bytes, not
  // the chunk framing.
  ASSERT_TRUE(connection.send(head("POST", "/a", "Transfer-Encoding: Chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n" +
                              head("GET", "/next")));
  EXPECT_EQ(connection.read_reply().value().body, "POST /a 3");
  EXPECT_EQ(connection.read_reply().value().body, "GET /next 0");
  // HTTP/1.0 may leave the host out.
  RawConnection old_client(server.port());
  ASSERT_TRUE(old_client.send("GET /old HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(old_client.read_reply().value().body, "GET /old 0");
}

TEST(HttpServer, DeclaredBodyAboveTheLimitIsRefusedUnread) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit());
  RawConnection connection(server.port());
  // 60 MiB declared against a limit of 1000 bytes. As no body follows, a server that tried to read
  // it first would be left waiting.
  ASSERT_TRUE(connection.send(head("POST", "/big", "Content-Length: 62914560\r\n")));  // and no body
  auto reply = connection.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 413);
  EXPECT_EQ(reply->body, "refused");
  // With the body unread the server cannot tell where a next request would begin, so the
  // connection is not kept.
  EXPECT_EQ(reply->header("connection"), "close");
  EXPECT_TRUE(connection.closed_within(20s));
}

TEST(HttpServer, ExpectContinueIsAnsweredBeforeTheBody) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit());
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(head("POST", "/up", "Content-Length: 5\r\nExpect: 100-continue\r\n")));
  // The interim 100 is read as a reply of its own. A server that waited silently for the body
  // would stall the test here.
  auto go_on = connection.read_reply();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  ASSERT_TRUE(connection.send("hello"));
  EXPECT_EQ(connection.read_reply().value().body, "POST /up 5");
}

TEST(HttpServer, ChunkedBodyIsCutOffAtTheLimit) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit());
  const std::string chunk(300, 'c');
  const std::string framed = "12C\r\n" + chunk + "\r\n";  // 0x12C = 300
  struct Case {
    int chunks;
    int status;
    std::string body;
  };
  // 3 x 300 = 900 bytes fit under 1000 and 4 x 300 = 1200 do not; with 400 chunks the refusal must
  // still reach a client that sends far too much.
  for (const Case& c : {Case{3, 200, "POST /c 900"}, Case{4, 413, "refused"}, Case{400, 413, "refused"}}) {
    SCOPED_TRACE(c.chunks);
    RawConnection connection(server.port());
    std::string request = head("POST", "/c", "Transfer-Encoding: chunked\r\n");
    for (int i = 0; i < c.chunks; ++i) request += framed;
    connection.send(request + "0\r\n\r\n");  // may fail part-way once the server has refused
    auto reply = connection.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

// The service judges a form that does not read (the router answers it for the route).
TEST(HttpServer, MalformedMultipartBodyReachesTheServiceWithoutParts) {
  Echo echo;
  TestServer server(echo.service(), fixed_limit());
  // The part is opened but the closing --XyZ-- never comes, so the form cannot be read although it
  // is well under the size limit.
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno closing delimiter";
  auto reply = server.client().send("POST", "/form", {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, body);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "unreadable form");
  EXPECT_EQ(*echo.calls, 1);
}

TEST(HttpServer, SlowClientsDoNotHoldTheWorkers) {
  TransportLimits limits;
  // Six unfinished heads against two workers: if a connection waiting for its head held a worker,
  // none would be left for the normal request.
  limits.workers = 2;
  Echo echo;
  TestServer server(echo.service(), fixed_limit(), limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->send("GET /never-finished HTTP/1.1\r\nHost:"));
  }
  HttpClient client = server.client();
  client.set_timeout(5s);
  EXPECT_EQ(client.get("/normal").body, "GET /normal 0");
}

TEST(HttpServer, ConnectionsPerClientAreCapped) {
  TransportLimits limits;
  limits.max_connections_per_client = 2;
  Echo echo;
  TestServer server(echo.service(), fixed_limit(), limits);
  // Held by pointer so that it can be closed halfway through the test while the second stays open.
  auto first = std::make_unique<RawConnection>(server.port());
  RawConnection second(server.port());
  ASSERT_TRUE(first->send(head("GET", "/1")));
  ASSERT_TRUE(second.send(head("GET", "/2")));
  // Having both replies proves that the server has taken on both connections, which count against
  // the cap, before the third arrives.
  ASSERT_TRUE(first->read_reply());
  ASSERT_TRUE(second.read_reply());
  RawConnection third(server.port());
  EXPECT_TRUE(third.closed_within(10s));
  // Once a connection goes, the client may open another.
  first.reset();
  bool served = false;
  // The server may notice the closed connection a little later, so new ones are tried for up to 10
  // s; one turned away early is not a failure.
  for (auto deadline = Clock::now() + 10s; !served && Clock::now() < deadline;) {
    RawConnection again(server.port());
    served = again.send(head("GET", "/again")) && again.read_reply(1s).has_value();
  }
  EXPECT_TRUE(served);
}

// Who may send how much is the router's judgement of the head (body_admission_test.cpp); the
// application takes it as it stands and gives a path without a route no body at all.
TEST(HttpServer, ApplicationTakesTheBodyPlanOfTheRoute) {
  Router router;
  RouteGroup group;
  auto size = [](RequestContext& ctx) { return Reply::text(200, std::to_string(ctx.request.body.size())); };
  // /small names no limit and gets the default one, /large brings its own of 3 MiB.
  group.post("/small", kAnyUser, size).route("POST", "/large", kAnyUser, size, 3 * 1024 * 1024);
  router.mount("/api/v1/up", group);
  // Both lambdas below hold a share, so the application lives as long as the server can call
  // either.
  auto app = std::make_shared<Application>(std::move(router), FrontEndFolders{});
  TestServer server([app](Request& r) { return app->handle(r); },
                    [app](const Request& head) { return app->body_limit(head); });
  HttpClient client = server.client();
  // Exactly at the limit still passes and one byte more is refused: the limit is inclusive.
  const std::string at_default(kDefaultBodyLimit, 'x');
  const std::string above_default(kDefaultBodyLimit + 1, 'x');
  struct Case {
    const char* target;
    const std::string& body;
    int status;
  };
  const Case cases[] = {
      {"/api/v1/up/small", at_default, 200},
      {"/api/v1/up/small", above_default, 413},
      {"/api/v1/up/large", above_default, 200},
      {"/api/v1/nowhere", above_default, 405},  // the front-end answers without the body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.body.size()));
    auto reply = client.send("POST", c.target, {}, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, std::to_string(c.body.size()));
    } else if (c.status == 413) {
      EXPECT_EQ(reply.header("content-type"), "application/json");
      EXPECT_NE(reply.body.find(R"("error_key":"error.request.too_large")"), std::string::npos) << reply.body;
    }
  }
}

}  // namespace
}  // namespace brevanto::api
