/*
 * Checks the HTTP router from registration to reply: which route a request reaches, how layers
 * wrap it, and what a failure or an oversized body turns into. Routes are collected in a
 * RouteGroup, the group is mounted on a Router under a prefix, and layers come last, because a
 * mount after a layer throws. Tests of replies pass the router through serve() to a TestServer and
 * send real requests, while those on registration and layer order call the group or router
 * directly. Handlers answer with what reached them, so the reply body tells which route ran and
 * with what input.
 */
#include "api/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/error.h"
#include "test_server.h"

namespace brevanto::api {
namespace {
namespace router_test {

using testing::HttpClient;
using testing::TestServer;

// The tag is captured by value, so the handler outlives the call that made it. Each path parameter
// is appended as " name=value": tag "line" on /things/3/lines/9 gives "line id=3 line=9".
Handler echo(std::string tag) {
  return [tag](RequestContext& ctx) {
    std::string body = tag;
    for (const auto& [name, value] : ctx.params) body += " " + name + "=" + value;
    return Reply::text(200, body);
  };
}

// Serves a router; paths it does not take answer 404 "fallback".
Service serve(std::shared_ptr<Router> router) {
  // The lambda keeps its own shared_ptr, so the router lives as long as the service that uses it.
  return [router](Request& request) {
    // An empty result means no route has this path. A known path with another method does give a
    // reply, the 405, and so never becomes the fallback.
    if (auto reply = router->handle(request)) return std::move(*reply);
    return Reply::text(404, "fallback");
  };
}

// "/" in a group stands for the prefix itself, without a trailing slash. "/special" is registered
// after "/:id" on purpose of the match test: a literal segment must win whatever the order. The
// second group adds a path below /things/:id from another mount, which works because the parameter
// is called "id" in both. No layer is added here, so callers can still add their own.
std::shared_ptr<Router> sample_router() {
  auto router = std::make_shared<Router>();
  RouteGroup things;
  const RouteDoc by_id = reads<>().path_param<std::string>("id");
  things.get("/", kAnyUser, echo("list"))
      .post("/", kAnyUser, echo("create"))
      .get("/:id", kAnyUser, echo("one"), by_id)
      .del("/:id", kAnyUser, echo("remove"), by_id)
      .get("/special", kAnyUser, echo("special"))
      .get("/:id/lines/:line", kAnyUser, echo("line"),
           reads<>().path_param<std::string>("id").path_param<std::string>("line"));
  router->mount("/api/v1/things", things);
  RouteGroup questions;
  questions.get("/things/:id/questions", kAnyUser, echo("questions"), by_id);
  router->mount("/api/v1", questions);
  return router;
}

TEST(Router, MatchesMethodAndPathWithParameters) {
  TestServer server(serve(sample_router()));
  HttpClient client = server.client();
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  // The escaped target shows that a parameter is decoded and the query cut off before matching:
  // "a%20b?x=1" becomes "a b". HEAD is answered by the GET route with its body dropped. A trailing
  // slash or a path that stops halfway, such as /things/3/lines, is an unknown path and gets 404,
  // not 405.
  const Case cases[] = {
      {"GET", "/api/v1/things", 200, "list"},
      {"POST", "/api/v1/things", 200, "create"},
      {"GET", "/api/v1/things/42", 200, "one id=42"},
      {"GET", "/api/v1/things/a%20b?x=1", 200, "one id=a b"},
      {"DELETE", "/api/v1/things/7", 200, "remove id=7"},
      {"GET", "/api/v1/things/special", 200, "special"},
      {"GET", "/api/v1/things/3/lines/9", 200, "line id=3 line=9"},
      {"GET", "/api/v1/things/3/questions", 200, "questions id=3"},
      {"HEAD", "/api/v1/things/42", 200, ""},
      {"GET", "/api/v1/things/", 404, "fallback"},
      {"GET", "/api/v1/things/3/lines", 404, "fallback"},
      {"GET", "/api/v1/other", 404, "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto response = client.send(c.method, c.target);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
}

// /things/42 matches "/:id", which has GET and DELETE but no PUT. The Allow header names those
// two, without HEAD, although HEAD is answered as well.
TEST(Router, KnownPathWithOtherMethodIs405ThroughTheLayers) {
  auto router = sample_router();
  router->layer([](RequestContext& ctx, const Next& next) {
    // The header is set after next() returns, so finding it on the 405 proves that the refusal is
    // made inside the layers and passes back out through them.
    Reply reply = next(ctx);
    reply.set_header("x-layer", "seen");
    return reply;
  });
  TestServer server(serve(router));
  auto response = server.client().send("PUT", "/api/v1/things/42");
  EXPECT_EQ(response.status, 405);
  EXPECT_EQ(response.header("allow"), "GET,DELETE");
  EXPECT_EQ(response.header("x-layer"), "seen");
  EXPECT_EQ(response.body, "");
}

// The layer added last is entered first and left last: the request meets outer then inner, the
// reply meets inner then outer.
TEST(Router, LaterLayersRunOutside) {
  auto router = sample_router();
  auto tag = [](std::string name) {
    return [name](RequestContext& ctx, const Next& next) {
      // Written before next(), this records the way in; the reply header added after it records
      // the way out. Both use appending calls, so the two layers' entries stay side by side in
      // order.
      ctx.request.headers.push_back({"x-order", name});
      Reply reply = next(ctx);
      reply.add_header("x-out", name);
      return reply;
    };
  };
  router->layer(tag("inner"));
  router->layer(tag("outer"));
  // The router is called without a server, so the request starts with no headers and can be
  // inspected afterwards for what the layers put in it.
  Request request;
  request.method = "GET";
  request.path = "/api/v1/things";
  auto reply = router->handle(request);
  ASSERT_TRUE(reply);
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0].value, "outer");
  EXPECT_EQ(request.headers[1].value, "inner");
  ASSERT_EQ(reply->headers.size(), 3u);  // content-type, then inner, then outer
  EXPECT_EQ(reply->headers[1].value, "inner");
  EXPECT_EQ(reply->headers[2].value, "outer");
}

TEST(Router, RefusesDuplicateRoutesAndLateMounts) {
  Router router;
  RouteGroup group;
  group.get("/x", kAnyUser, echo("a"));
  router.mount("/api/v1/g", group);
  // Mounting the same group again under the same prefix would register GET /api/v1/g/x twice.
  EXPECT_THROW(router.mount("/api/v1/g", group), std::logic_error);
  RouteGroup clash;
  // The full paths "/:id" and "/:other/y" differ, yet they clash: one position in the path can
  // carry only one parameter name.
  clash.get("/:other/y", kAnyUser, echo("b"), reads<>().path_param<std::string>("other"));
  RouteGroup first;
  first.get("/:id", kAnyUser, echo("c"), reads<>().path_param<std::string>("id"));
  router.mount("/api/v1/h", first);
  EXPECT_THROW(router.mount("/api/v1/h", clash), std::logic_error);
  // Even a layer that merely passes the request on closes the router to further mounts.
  router.layer([](RequestContext& ctx, const Next& next) { return next(ctx); });
  RouteGroup late;
  late.get("/z", kAnyUser, echo("d"));
  EXPECT_THROW(router.mount("/api/v1/late", late), std::logic_error);
}

// Access is checked while the group is being filled, before any mount. Refused are an access left
// at its default, a key that is not known, an empty key, and a key on a kind that takes none.
TEST(Router, RefusesRoutesThatStateNoAccess) {
  RouteGroup group;
  EXPECT_THROW(group.get("/unstated", Access{}, echo("a")), std::logic_error);
  EXPECT_THROW(group.post("/unknown-key", needs("booking.invent"), echo("b")), std::logic_error);
  EXPECT_THROW(group.upload("/no-key", needs_installation(""), echo("c"), FileUpload{1, nullptr}, {}), std::logic_error);
  EXPECT_THROW(group.get("/stray-key", Access{Access::Kind::Member, "booking.create", {}}, echo("d")),
               std::logic_error);
  // A refused registration must leave no trace in the group, so a caller that catches the error
  // does not mount a half-stated route.
  EXPECT_TRUE(group.routes().empty());
  // "booking.create" is accepted here through needs(), so the refusal above comes from pairing it
  // with the Member kind, not from the key.
  group.get("/member", kMember, echo("e")).post("/key", needs("booking.create"), echo("f"));
  EXPECT_EQ(group.routes().size(), 2u);
}

TEST(Router, ListsEveryMountedRouteWithItsFullPathAndAccess) {
  const std::shared_ptr<Router> router = sample_router();
  std::vector<std::string> seen;
  for (const Route* route : router->routes()) seen.push_back(route->method + " " + route->path);
  // Sorting keeps the test independent of the order in which routes() lists them. The paths are
  // patterns with their mount prefix, parameters not filled in.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"DELETE /api/v1/things/:id", "GET /api/v1/things", "GET /api/v1/things/:id",
                                            "GET /api/v1/things/:id/lines/:line", "GET /api/v1/things/:id/questions",
                                            "GET /api/v1/things/special", "POST /api/v1/things"}));
}

TEST(Router, HandlerFailuresBecomeRepliesOnce) {
  auto router = std::make_shared<Router>();
  RouteGroup group;
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  group.get("/domain", kAnyUser, [](RequestContext&) -> Reply { throw core::DomainError::not_found("Journal", "M"); })
      .get("/other", kAnyUser, [](RequestContext&) -> Reply { throw std::runtime_error("boom"); })
      .get("/refused", kAnyUser, [](RequestContext&) -> Reply { throw RequestRefused(Reply::text(422, "no")); });
  router->mount("/api/v1/f", group);
  TestServer server(serve(router));
  HttpClient client = server.client();

  auto domain = client.get("/api/v1/f/domain");
  EXPECT_EQ(domain.status, 404);
  EXPECT_EQ(domain.body,
            R"({"error":"Journal 'M' not found","error_key":"error.not_found","error_params":{"entity":"Journal","id":"M"}})");
  auto other = client.get("/api/v1/f/other");
  EXPECT_EQ(other.status, 500);
  // An unexpected exception gives a fixed text: its own message, "boom", must not reach the
  // caller. A DomainError does show its message and key, and RequestRefused hands over its reply
  // unchanged.
  EXPECT_EQ(other.body, R"({"error":"Internal error — see server logs","error_key":"error.internal","error_params":{}})");
  auto refused = client.get("/api/v1/f/refused");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "no");
}

TEST(Router, BodyLimitPerRoute) {
  auto router = std::make_shared<Router>();
  RouteGroup group;
  auto size = [](RequestContext& ctx) { return Reply::text(200, std::to_string(ctx.request.body.size())); };
  // The first route takes the default limit; the last argument of the second raises its limit to 3
  // MiB.
  group.post("/small", kAnyUser, size).route("POST", "/large", kAnyUser, size, 3 * 1024 * 1024);
  router->mount("/api/v1/up", group);
  TestServer server(serve(router));
  HttpClient client = server.client();
  // The limit is inclusive: 2097152 bytes pass and 2097153 are refused. That same longer body is
  // then accepted by /large, so the limit belongs to the route and not to the server.
  const std::string at_limit(kDefaultBodyLimit, 'x');
  const std::string over_limit(kDefaultBodyLimit + 1, 'x');

  EXPECT_EQ(client.send("POST", "/api/v1/up/small", {}, at_limit).status, 200);
  auto refused = client.send("POST", "/api/v1/up/small", {}, over_limit);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, R"({"error":"error.request.too_large|limit=2097152","error_key":"error.request.too_large",)"
                          R"("error_params":{"limit":"2097152"}})");
  EXPECT_EQ(refused.header("content-type"), "application/json");
  auto large = client.send("POST", "/api/v1/up/large", {}, over_limit);
  EXPECT_EQ(large.status, 200);
  EXPECT_EQ(large.body, std::to_string(over_limit.size()));
}

TEST(Router, MultipartPartsArriveInOrder) {
  auto router = std::make_shared<Router>();
  RouteGroup group;
  group.post("/form", kAnyUser, [](RequestContext& ctx) {
    std::string out;
    // A plain field has an empty filename, hence "b/=second-first". The line break before a
    // delimiter belongs to the delimiter, so the file's content is "%PDF" without it.
    for (const FormPart& part : ctx.request.form_parts) out += part.name + "/" + part.filename + "=" + part.content + ";";
    return Reply::text(200, out);
  });
  router->mount("/api/v1/up", group);
  TestServer server(serve(router));
  // The names are sent as b, file, a, so parts sorted by name would fail the comparison.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nsecond-first\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.pdf\"\r\nContent-Type: application/pdf\r\n\r\n"
      "%PDF\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nlast\r\n--XyZ--\r\n";
  auto response = server.client().send("POST", "/api/v1/up/form",
                                        {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, body);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "b/=second-first;file/r.pdf=%PDF;a/=last;");
}

// The same broken form gets a plain text 400 on an ordinary route and a JSON error with a key on a
// form_upload route.
TEST(Router, UploadRoutesRefuseBodiesAsTheJsonErrorReply) {
  auto router = std::make_shared<Router>();
  RouteGroup group;
  auto parts = [](RequestContext& ctx) { return Reply::text(200, std::to_string(ctx.request.form_parts.size())); };
  group.post("/form", kAnyUser, parts).form_upload("/file", kAnyUser, parts, 3 * 1024 * 1024);
  router->mount("/api/v1/up", group);
  TestServer server(serve(router));
  HttpClient client = server.client();
  const testing::HeaderList form = {{"Content-Type", "multipart/form-data; boundary=XyZ"}};
  const std::string unfinished = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno closing delimiter";
  // The file alone is one byte over the route's 3 MiB, before the part headers and delimiters are
  // counted. The refusal states the limit in whole megabytes, 3, unlike the byte count of an
  // ordinary route.
  const std::string large = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.xml\"\r\n\r\n" +
                            std::string(3 * 1024 * 1024 + 1, 'x') + "\r\n--XyZ--\r\n";
  struct Case {
    std::string target, body;
    int status;
    std::string type, reply;
  };
  const Case cases[] = {
      {"/api/v1/up/form", unfinished, 400, "text/plain; charset=utf-8",
       "Failed to buffer the request body: incomplete request body"},
      {"/api/v1/up/file", unfinished, 400, "application/json",
       R"({"error":"Upload error: the multipart form is incomplete or not well formed","error_key":"error.import",)"
       R"("error_params":{}})"},
      {"/api/v1/up/file", large, 413, "application/json",
       R"({"error":"error.upload.too_large|max_mb=3","error_key":"error.upload.too_large",)"
       R"("error_params":{"max_mb":"3"}})"},
      {"/api/v1/up/file", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nklein\r\n--XyZ--\r\n", 200,
       "text/plain; charset=utf-8", "1"},
  };
  for (const Case& c : cases) {
    // Three cases share the target /file, so the body's size tells them apart without printing
    // megabytes of content.
    SCOPED_TRACE(c.target + " " + std::to_string(c.body.size()));
    const auto reply = client.send("POST", c.target, form, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("content-type"), c.type);
    EXPECT_EQ(reply.body, c.reply);
  }
}

}  // namespace router_test
}  // namespace
}  // namespace brevanto::api
