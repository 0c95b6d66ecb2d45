/*
 * Checks which API requests end up as rows in audit_log and what those rows hold. Each test starts
 * the server on the fixture's database, sends requests as a clerk, an administrator or an API key,
 * and looks at the replies. Rows are queued while the server runs, so a test that reads the table
 * calls stop() first. The last test removes the table instead, to show that the reply does not
 * depend on it.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "stack.h"

namespace brevanto::testing {
namespace {

using AuditTrail = ApiStack;

std::int64_t audit_rows(const storage::SqliteStorage& storage) {
  return count_rows(storage, "SELECT COUNT(*) FROM audit_log");
}

TEST_F(AuditTrail, SuccessfulWritesLeaveExactlyOneRowEach) {
  start();
  auto c = client();
  const std::string long_query = "company_id=acme&note=" + std::string(60, 'x') + "\xc3\xa9" + std::string(80, 'y');
  EXPECT_EQ(c.send("POST", "/api/v1/journals/book?" + long_query, session("s-clerk")).status, 201);
  // The parameter name is percent-encoded here: the row must still be booked on acme, while its
  // details keep the query as it was sent.
  EXPECT_EQ(c.send("PUT", "/api/v1/journals/17?company%5Fid=acme", bearer("clerkkey-0123456789")).status, 200);
  // Not recorded: refusals, failures, reads, the auth group, unknown paths.
  EXPECT_EQ(c.send("POST", "/api/v1/journals/refuse?company_id=acme", session("s-clerk")).status, 400);
  EXPECT_EQ(c.send("POST", "/api/v1/journals/book?company_id=beta", session("s-clerk")).status, 403);
  EXPECT_EQ(c.send("POST", "/api/v1/journals/book").status, 401);
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", session("s-clerk")).status, 200);
  EXPECT_EQ(c.send("POST", "/api/v1/auth/logout?company_id=acme", session("s-clerk")).status, 200);
  EXPECT_EQ(c.send("POST", "/api/v1/nothing-here", session("s-clerk")).status, 405);
  stop();  // writes what is queued

  ASSERT_EQ(audit_rows(db.storage), 2);
  // The logged query is cut to 120 characters, not bytes: 21 for "company_id=acme&note=", 60 x,
  // one for the two-byte é and 38 y, together 121 bytes. A cut that counted bytes would leave one
  // y fewer.
  const std::string expected_query = long_query.substr(0, 21 + 60) + "\xc3\xa9" + std::string(120 - 21 - 60 - 1, 'y');
  EXPECT_EQ(text_of(db.storage,
                    "SELECT company_id || '|' || user_id || '|' || action || '|' || entity_type || '|' || entity_id || "
                    "'|' || details || '|' || (ip_address IS NULL) FROM audit_log ORDER BY id LIMIT 1"),
            "acme|clerk|POST|journals|book|POST /api/v1/journals/book?" + expected_query + "|1");
  EXPECT_EQ(text_of(db.storage,
                    "SELECT company_id || '|' || user_id || '|' || action || '|' || entity_type || '|' || entity_id || "
                    "'|' || details FROM audit_log ORDER BY id DESC LIMIT 1"),
            "acme|api-or-anon|PUT|journals|17|PUT /api/v1/journals/17?company%5Fid=acme");
}

TEST_F(AuditTrail, GroupRootAndUnknownCompanies) {
  api::RouteGroup items;
  items.post("/", api::kAnyUser, [](api::RequestContext&) { return api::Reply::empty(200); });
  items.post("/:id/x", api::kAnyUser, [](api::RequestContext&) { return api::Reply::empty(200); },
             api::reads<>().path_param<std::string>("id"));
  start({{"/api/v1/items", items}});
  auto c = client();
  // Without a company_id the row goes to "default". A path that ends at the group has no entity
  // id, which is logged as "-", and the empty query still leaves its "?".
  EXPECT_EQ(c.send("POST", "/api/v1/items", session("s-admin")).status, 200);
  EXPECT_EQ(c.send("POST", "/api/v1/items?company_id=nowhere", session("s-admin")).status, 200);  // no such company
  stop();
  ASSERT_EQ(audit_rows(db.storage), 1);
  EXPECT_EQ(text_of(db.storage, "SELECT company_id || '|' || entity_type || '|' || entity_id || '|' || details "
                                "FROM audit_log"),
            "default|items|-|POST /api/v1/items?");
}

TEST_F(AuditTrail, AFailingDatabaseNeverChangesTheAnswer) {
  start();
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "DROP TABLE audit_log");
  }
  auto response = client().send("POST", "/api/v1/journals/book?company_id=acme", session("s-clerk"));
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "company=acme caller=clerk key_company=-");
}

}  // namespace
}  // namespace brevanto::testing
