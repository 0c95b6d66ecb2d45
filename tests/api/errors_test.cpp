// Every DomainError kind through the whole stack, the storage ones raised by real SQLite
// failures on the test database; and the framework's plain-text refusals.
#include <gtest/gtest.h>

#include "api/extract.h"
#include "core/error.h"
#include "fixtures.h"
#include "json/shared_queries.h"
#include "stack.h"

namespace brevanto::testing {

// The body that the reading routes decode. The default of count does not make it optional in JSON:
// a body without it is refused with 422 instead of being read as 0.
struct Probe {
  std::string name;
  std::int32_t count = 0;
};

}  // namespace brevanto::testing

namespace brevanto::json {
// A specialization has to stand in the namespace of its template and be declared before
// json_body<Probe> first needs it, which is why the testing namespace is closed and opened again
// around it.
template <>
struct JsonRecord<testing::Probe> {
  using T = testing::Probe;
  static constexpr std::string_view name = "Probe";
  // These strings are the JSON keys and also turn up in the refusal texts, such as "count: " and
  // "missing field `count`" further down.
  static constexpr MemberDesc members[] = {field<&T::name>("name"), field<&T::count>("count")};
};
}  // namespace brevanto::json

namespace brevanto::testing {
namespace {

using core::DomainError;
using ErrorReplies = ApiStack;

// Catches nothing, so a failing statement leaves as an exception through the route handler, the
// same way a storage error in a real route would.
void run_sql(const storage::SqliteStorage& storage, const char* sql) {
  auto conn = storage.acquire();
  storage::execute(*conn, sql);
}

// Builds one route per failure. The handlers run after this function has returned, so they hold
// their own copies of the error or the storage instead of references to locals.
api::RouteGroup failing_routes(const storage::SqliteStorage& db) {
  api::RouteGroup group;
  // The return type must be spelled out: a lambda that only throws would otherwise be deduced as
  // void and not fit a handler that gives a Reply. Throwing copies the captured error, so a route
  // can fail again on the next request.
  auto raise = [](DomainError e) { return [e](api::RequestContext&) -> api::Reply { throw e; }; };
  auto sql = [db](const char* statement) {
    return [db, statement](api::RequestContext&) -> api::Reply {
      run_sql(db, statement);
      // Reached only when the statement succeeds. The 200 then clashes with the expected status,
      // so a constraint that disappears from the schema makes the test fail.
      return api::Reply::empty(200);
    };
  };
  const api::Access& any = api::kAnyUser;
  // Each SQL statement breaks one rule. The id acme is already taken; the group names a company
  // that does not exist; the user link names the existing acme but an unknown user, so it gives
  // the general reference error and not the company one; is_system 7 is outside the check; and the
  // last reads a table that does not exist.
  group.get("/not-found", any, raise(DomainError::not_found("Journal", "M")))
      .get("/already-exists", any, raise(DomainError::already_exists("Journal", "M")))
      .get("/validation", any, raise(DomainError::validation("error.currency.rate_not_found|currency=USD")))
      .get("/period-closed", any, raise(DomainError::period_closed(2024, 12)))
      .get("/not-balanced", any,
           raise(DomainError::not_balanced(core::Decimal::parse("10.00"), core::Decimal::parse("9"))))
      .get("/auth-failed", any, raise(DomainError::auth_failed("error.auth.invalid_session")))
      .get("/access-denied", any, raise(DomainError::access_denied("error.access_denied.company")))
      .get("/rate-limited", any, raise(DomainError::rate_limited("error.ocr.rate_limited")))
      .get("/import", any, raise(DomainError::import_error("bad line 3")))
      .get("/export", any, raise(DomainError::export_error("nothing to export")))
      .get("/internal", any, raise(DomainError::internal("disk on fire")))
      .get("/unique", any, sql("INSERT INTO companies (id, name) VALUES ('acme', 'again')"))
      .get("/company-fk", any, sql("INSERT INTO groups (id, company_id, name) VALUES ('g', 'nowhere', 'x')"))
      .get("/fk", any, sql("INSERT INTO user_companies (user_id, company_id) VALUES ('no-such-user', 'acme')"))
      .get("/check", any, sql("INSERT INTO groups (id, company_id, name, is_system) VALUES ('g', 'acme', 'x', 7)"))
      .get("/other", any, sql("SELECT * FROM no_such_table"));
  return group;
}

TEST_F(ErrorReplies, EachKindHasItsStatusAndKey) {
  // Routes are mounted under the prefix, so "/not-found" of the group answers at
  // /api/v1/fail/not-found. The server has to be started before a client is made for it.
  start({{"/api/v1/fail", failing_routes(db.storage)}});
  auto c = client();
  struct Case {
    const char* route;
    int status;
    const char* key;
    const char* error;
  };
  const Case cases[] = {
      {"not-found", 404, "error.not_found", "Journal 'M' not found"},
      {"already-exists", 409, "error.already_exists", "Journal 'M' already exists"},
      {"validation", 400, "error.currency.rate_not_found", "error.currency.rate_not_found|currency=USD"},
      {"period-closed", 403, "error.period_closed", "Period 12 of year 2024 is closed"},
      {"not-balanced", 400, "error.not_balanced", "Transaction not balanced: debit 10.00 != credit 9"},
      {"auth-failed", 401, "error.auth.invalid_session", "error.auth.invalid_session"},
      {"access-denied", 403, "error.access_denied", "error.access_denied.company"},
      {"rate-limited", 429, "error.rate_limited", "error.ocr.rate_limited"},
      {"import", 400, "error.import", "bad line 3"},
      {"export", 400, "error.export", "nothing to export"},
      {"internal", 500, "error.internal", "Internal error — see server logs"},
      {"unique", 409, "error.already_exists", "Record already exists"},
      {"company-fk", 400, "error.invalid_company_id", "Invalid company reference"},
      {"fk", 400, "error.invalid_reference", "Invalid reference to a related record"},
      {"check", 400, "error.check_constraint", "Value not allowed"},
      {"other", 500, "error.storage", "Internal storage error — see server logs"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.route);
    auto response = c.get(std::string("/api/v1/fail/") + k.route, session("s-admin"));
    EXPECT_EQ(response.status, k.status);
    EXPECT_EQ(response.header("content-type"), "application/json");
    // Error replies must carry this header too, not just successful ones.
    EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
    // Only the start of the body is compared, up to the closing quote of the key, so a longer key
    // with the same beginning does not pass; error_params is left out. The texts are pasted in
    // without JSON escaping, so a new case must not hold a quote or a backslash.
    const std::string prefix = std::string("{\"error\":\"") + k.error + "\",\"error_key\":\"" + k.key + "\"";
    EXPECT_EQ(response.body.substr(0, prefix.size()), prefix) << response.body;
  }
}

// Both handlers answer with the values they decoded, so a test can tell from the body that the
// input was really read: name a and count 2 come back as "a=2".
api::RouteGroup reading_routes() {
  api::RouteGroup group;
  group.post("/body", api::kAnyUser, [](api::RequestContext& ctx) {
    Probe probe = api::json_body<Probe>(ctx);
    return api::Reply::text(200, probe.name + "=" + std::to_string(probe.count));
  }, api::reads<Probe>());
  group.get("/query", api::kAnyUser, [](api::RequestContext& ctx) {
    // The company is optional and shows as "-" when absent; the year is required, and leaving it
    // out is refused before the reply is built.
    auto q = api::query<json::FiscalYearQuery<>>(ctx);
    return api::Reply::text(200, q.company_id.value_or("-") + "/" + std::to_string(q.fiscal_year));
  }, api::reads<json::FiscalYearQuery<>>());
  return group;
}

TEST_F(ErrorReplies, FrameworkRefusalsArePlainText) {
  start({{"/api/v1/read", reading_routes()}});
  auto c = client();
  const HeaderList json = {{"X-Session-Id", "s-admin"}, {"Content-Type", "application/json; charset=utf-8"}};
  // An unknown key such as extra is skipped, whatever its value, and a charset after the media
  // type does no harm.
  EXPECT_EQ(c.send("POST", "/api/v1/read/body", json, R"({"name":"a","count":2,"extra":[1]})").body, "a=2");
  EXPECT_EQ(c.send("POST", "/api/v1/read/body", {{"X-Session-Id", "s-admin"}, {"Content-Type", "application/vnd.x+json"}},
                   R"({"name":"b","count":3})")
                .body,
            "b=3");

  struct Case {
    HeaderList headers;
    const char* body;
    int status;
    std::string text_start;
  };
  // The rows follow the stages of reading a body. A missing or wrong content type gives 415
  // although the JSON is good, a body cut off halfway gives 400, and well-formed JSON that does
  // not fit Probe gives 422. A string "2" is not converted to a number, and the text then names
  // the member at fault.
  const Case cases[] = {
      {{{"X-Session-Id", "s-admin"}}, R"({"name":"a","count":2})", 415,
       "Expected request with `Content-Type: application/json`"},
      {{{"X-Session-Id", "s-admin"}, {"Content-Type", "text/plain"}}, R"({"name":"a","count":2})", 415,
       "Expected request with `Content-Type: application/json`"},
      {json, R"({"name":"a",)", 400, "Failed to parse the request body as JSON: "},
      {json, R"({"name":"a"})", 422, "Failed to deserialize the JSON body into the target type: "},
      {json, R"({"name":"a","count":"2"})", 422, "Failed to deserialize the JSON body into the target type: count: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    auto response = c.send("POST", "/api/v1/read/body", k.headers, k.body);
    EXPECT_EQ(response.status, k.status);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    // substr accepts a body shorter than the expected start, so a short reply fails the comparison
    // instead of throwing.
    EXPECT_EQ(response.body.substr(0, k.text_start.size()), k.text_start) << response.body;
  }
  // The table checks only how the text begins; this one makes sure the absent member is named
  // somewhere after that.
  auto missing = c.send("POST", "/api/v1/read/body", json, R"({"name":"a"})");
  EXPECT_NE(missing.body.find("missing field `count`"), std::string::npos) << missing.body;

  EXPECT_EQ(c.get("/api/v1/read/query?company_id=acme&fiscal_year=2024", session("s-admin")).body, "acme/2024");
  // A query that cannot be decoded is a 400, unlike the 422 for a body of the wrong shape.
  auto bad_query = c.get("/api/v1/read/query?fiscal_year=20x4", session("s-admin"));
  EXPECT_EQ(bad_query.status, 400);
  EXPECT_EQ(bad_query.body, "Failed to deserialize query string: invalid digit found in string");
  EXPECT_EQ(c.get("/api/v1/read/query", session("s-admin")).body,
            "Failed to deserialize query string: missing field `fiscal_year`");
}

TEST(JsonContentType, MediaTypes) {
  for (const char* type : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                           "application/problem+json", " application/json "}) {
    // Letter case, parameters after the semicolon and surrounding spaces do not matter, and a
    // subtype ending in +json counts as JSON.
    EXPECT_TRUE(api::is_json_content_type(type)) << type;
  }
  // The subtype must match as a whole, so jsonx fails, and +json needs a name before it. An empty
  // header value is refused as well.
  for (const char* type : {"", "text/json", "application/jsonx", "application/+json", "application/xml",
                           "multipart/form-data; boundary=x"}) {
    EXPECT_FALSE(api::is_json_content_type(type)) << type;
  }
}

}  // namespace
}  // namespace brevanto::testing
