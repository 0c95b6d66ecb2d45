/*
 * Checks how the list of allowed CORS origins is read, and what the CORS, trace and
 * response-header layers do to replies. The origin cases call parse_cors_origins() directly. The
 * layer tests build a router with layered(), turn it into a service with serve() and send real
 * requests to a TestServer. Each test passes its own handler, so it can see whether the handler
 * ran and which of its headers survive.
 */
#include "api/layers.h"

#include <gtest/gtest.h>

#include "test_server.h"

namespace brevanto::api {
namespace {

using testing::HttpClient;
using testing::TestServer;

// The order counts, because the lists are compared as vectors.
const std::vector<std::string> kDefaults = {"http://localhost", "http://localhost:8080", "http://127.0.0.1",
                                            "http://127.0.0.1:8080"};

TEST(CorsOrigins, ReadFromTheVariable) {
  struct Case {
    std::optional<std::string> value;
    bool any;
    std::vector<std::string> origins;
  };
  // An unset or blank value falls back to the defaults, but ",,," is not blank: its entries are
  // all empty, and the result is a list without origins. A "*" opens the API to any origin only
  // when it stands alone; within a list it is dropped, as is an entry with a control character.
  // The entries around it stay.
  const Case cases[] = {
      {std::nullopt, false, kDefaults},
      {"", false, kDefaults},
      {" \t ", false, kDefaults},
      {"\xff\xfe", false, kDefaults},  // not UTF-8: as if empty
      {" * ", true, {}},
      {" https://a.example , ,https://b.example:8443 ", false, {"https://a.example", "https://b.example:8443"}},
      {",,,", false, {}},
      {"https://a.example,https://bad\x01.example,https://c.example", false, {"https://a.example", "https://c.example"}},
      {"https://a.example, *", false, {"https://a.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // The view points into the case's own string, which outlives the call.
    CorsConfig config = parse_cors_origins(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    EXPECT_EQ(config.any_origin, c.any);
    EXPECT_EQ(config.origins, c.origins);
  }
}

// A router with one route behind the CORS, trace and response-header layers.
std::shared_ptr<Router> layered(CorsConfig cors, Handler handler) {
  auto router = std::make_shared<Router>();
  RouteGroup group;
  // The same handler serves GET and POST, so a test can use either method.
  group.get("/", kAnyUser, handler).post("/", kAnyUser, handler);
  router->mount("/api/v1/items", group);
  router->layer(cors_layer(std::move(cors)));
  router->layer(trace_layer());
  router->layer(response_headers_layer());
  return router;
}

Service serve(std::shared_ptr<Router> router) {
  // The lambda holds its own shared pointer, which keeps the router alive as long as the service.
  // A request for which the router gives no reply becomes an empty 404.
  return [router](Request& request) {
    auto reply = router->handle(request);
    return reply ? std::move(*reply) : Reply::empty(404);
  };
}

void expect_security_headers(const testing::HttpResponse& response) {
  EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(response.header("x-frame-options"), "DENY");
  EXPECT_EQ(response.header("x-xss-protection"), "1; mode=block");
  EXPECT_EQ(response.header("referrer-policy"), "strict-origin-when-cross-origin");
  EXPECT_EQ(response.header("permissions-policy"), "camera=(), microphone=(), geolocation=()");
}

TEST(CorsLayer, AnswersEveryPreflightItself) {
  // Declared before the server because the handler refers to it, so it is destroyed after the
  // server.
  bool handler_ran = false;
  TestServer server(serve(layered(parse_cors_origins(std::nullopt), [&](RequestContext&) {
    handler_ran = true;
    return Reply::text(200, "handler");
  })));
  HttpClient client = server.client();
  auto allowed = client.send("OPTIONS", "/api/v1/items",
                             {{"Origin", "http://localhost:8080"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(allowed.status, 200);
  EXPECT_EQ(allowed.body, "");
  EXPECT_EQ(allowed.header("access-control-allow-origin"), "http://localhost:8080");
  EXPECT_EQ(allowed.header("access-control-allow-methods"), "*");
  EXPECT_EQ(allowed.header("access-control-allow-headers"), "*");
  EXPECT_FALSE(allowed.header("access-control-allow-credentials"));
  EXPECT_EQ(allowed.header("vary"), "origin, access-control-request-method, access-control-request-headers");
  expect_security_headers(allowed);

  // Port 3000 is not in the default list. The preflight is still answered with 200, and the
  // refusal lies in the missing allow-origin header, which makes a browser block the call.
  auto other_port = client.send("OPTIONS", "/api/v1/items", {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(other_port.status, 200);
  EXPECT_FALSE(other_port.header("access-control-allow-origin"));
  EXPECT_FALSE(handler_ran);
}

TEST(CorsLayer, MarksOrdinaryRepliesAndKeepsHandlerHeaders) {
  TestServer server(serve(layered(parse_cors_origins("*"), [](RequestContext&) {
    Reply reply = Reply::text(201, "made");
    reply.set_header("x-frame-options", "SAMEORIGIN");
    reply.set_header("vary", "accept");
    return reply;
  })));
  auto response = server.client().send("POST", "/api/v1/items", {{"Origin", "https://anything.example"}});
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.header("access-control-allow-origin"), "*");
  // One vary header is the handler's and the other comes from the layers; they are added side by
  // side, not merged. x-frame-options is treated differently: the handler's value stays and no
  // default replaces it.
  EXPECT_EQ(response.header_count("vary"), 2u);
  EXPECT_EQ(response.header("x-frame-options"), "SAMEORIGIN");
  EXPECT_EQ(response.header("x-xss-protection"), "1; mode=block");
}

TEST(TraceLayer, ServerErrorsPassUnchanged) {
  TestServer server(serve(layered(parse_cors_origins(std::nullopt), [](RequestContext&) {
    return Reply::text(503, "down");
  })));
  // This request has no Origin header, and the security headers are expected on the 503 all the
  // same.
  auto response = server.client().get("/api/v1/items");
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "down");
  expect_security_headers(response);
}

}  // namespace
}  // namespace brevanto::api
