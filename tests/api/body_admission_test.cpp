// Bodies are judged from the request's head before any of them is read: credentials that do not
// verify, and callers whom the route refuses, get their answer without sending a byte of the
// body; a route's larger limit is only for a verified caller it admits.

#include <gtest/gtest.h>

#include "client_stack.h"
#include "new_company.h"
#include "support/raw_connection.h"

namespace brevanto::testing {
namespace {
namespace body_admission_test {

constexpr const char* kBoundary = "admission-boundary-3f";
constexpr std::uint64_t kMiB = 1024 * 1024;

// A form of one file part: a PDF of `bytes` bytes.
std::string form_of(std::size_t bytes) {
  const std::string pdf = "%PDF-1.4\n" + std::string(bytes - 9, 'x');
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.pdf\"\r\n" +
         "Content-Type: application/pdf\r\n\r\n" + pdf + "\r\n--" + kBoundary + "--\r\n";
}

class BodyAdmission : public ClientStack {
 protected:
  // Sends the head alone, announcing `length` bytes of body; the reply when it comes without
  // the body.
  std::optional<HttpResponse> answer_to_head(const std::string& target, const std::string& credentials,
                                             std::uint64_t length) const {
    RawConnection connection(server->port());
    if (!connection.send("POST " + target + " HTTP/1.1\r\nHost: test\r\n" + credentials +
                         "Content-Type: multipart/form-data; boundary=" + kBoundary +
                         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n")) {
      return std::nullopt;
    }
    return connection.read_reply();
  }
  HttpResponse upload(const std::string& target, const HeaderList& credentials, std::size_t bytes) const {
    HeaderList headers = credentials;
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    HttpClient c = client();
    c.set_timeout(std::chrono::minutes(1));
    return c.send("POST", target, headers, form_of(bytes));
  }
};

TEST_F(BodyAdmission, CallersTheRequestCannotServeAreAnsweredFromTheHead) {
  struct Case {
    const char* what;
    std::string target;
    std::string credentials;  // header lines
    std::uint64_t length;
    int status;
    std::string error_key;  // of a JSON refusal; empty: the bare status
  };
  const Case cases[] = {
      {"made-up session", "/api/v1/bank/parse?company_id=acme", "X-Session-Id: made-up\r\n", 64 * kMiB, 401, ""},
      {"made-up key", "/api/v1/client/upload?company_id=acme", "Authorization: Bearer made-up\r\n", 64 * kMiB, 401,
       ""},
      {"no credentials", "/api/v1/documents?company_id=acme", "", kMiB, 401, ""},
      {"a read-only user's write", "/api/v1/documents?company_id=acme", "X-Session-Id: s-rita\r\n", kMiB, 403, ""},
      {"a company the user may not use", "/api/v1/documents?company_id=beta", "X-Session-Id: s-bea\r\n", kMiB, 403,
       ""},
      {"a client without bank.import", "/api/v1/bank/parse?company_id=acme", "X-Session-Id: s-kim\r\n", 3 * kMiB,
       400, "error.permission_denied"},
      {"an API user without client.upload", "/api/v1/client/upload?company_id=acme", "X-Session-Id: s-ada\r\n",
       3 * kMiB, 400, "error.permission_denied"},
      {"a public route, whatever the credentials", "/api/v1/auth/login", "X-Session-Id: s-boss\r\n",
       api::kAnonymousBodyLimit + 1, 413, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<HttpResponse> reply = answer_to_head(c.target, c.credentials, c.length);
    ASSERT_TRUE(reply) << "no answer without the body";
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("connection"), "close");  // the body stays unread
    EXPECT_EQ(reply->header("x-frame-options"), "DENY");  // answered through the layers
    if (c.error_key.empty()) continue;
    EXPECT_EQ(body_of(*reply)["error_key"], c.error_key);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 0);
}

// A caller without credentials has its body held to 64 KiB also on the routes that read none,
// and they list that refusal (the test build answers 500 for a status a route does not list).
TEST_F(BodyAdmission, ABodyTooLargeForACallerWithoutCredentialsIsARefusalEveryRouteLists) {
  const std::string body(api::kAnonymousBodyLimit + 1024, 'x');
  for (const auto& [method, target] : {std::pair<std::string, std::string>{"GET", "/api/v1/auth/needs-setup"},
                                       {"GET", "/api/v1/auth/mode"},
                                       {"POST", "/api/v1/auth/auto-login"}}) {
    SCOPED_TRACE(method + " " + target);
    const HttpResponse reply = client().send(method, target, {}, body);
    ASSERT_EQ(reply.status, 413) << reply.body;
    EXPECT_EQ(body_of(reply)["error_key"], "error.request.too_large");
  }
}

// Above the default limit the body is read for a verified caller whom the route admits, by
// session or key, in the fixtures' company and in one made at run time.
TEST_F(BodyAdmission, AVerifiedCallerTheRouteAdmitsSendsItsLargerBody) {
  create_company_as_boss(client(), "klant", "Klant BV");
  const std::size_t bytes = 3 * kMiB;
  struct Case {
    std::string target;
    HeaderList credentials;
    const char* size_at;  // where the reply gives the size it received
  };
  const Case cases[] = {
      {"/api/v1/documents?company_id=acme", kAcmeKey, "/size"},
      {"/api/v1/documents?company_id=klant", as("boss"), "/size"},
      {"/api/v1/client/upload?company_id=acme", as("kim"), "/files/0/bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse reply = upload(c.target, c.credentials, bytes);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body_of(reply).at(Json::json_pointer(c.size_at)), bytes);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE company_id = 'klant'"), 1);
}

}  // namespace body_admission_test
}  // namespace
}  // namespace brevanto::testing
