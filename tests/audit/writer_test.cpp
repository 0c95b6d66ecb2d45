// The audit writer at service level: the rows it writes, and that a failing database never
// reaches its callers. What the audit layer records of requests is tested over HTTP in
// tests/api/audit_test.cpp.

#include "audit/writer.h"

#include <gtest/gtest.h>

#include "support/test_db.h"

namespace brevanto::testing {
namespace {

class AuditWriterTest : public ::testing::Test {
 protected:
  // The companies have to be there first: a row for a company the database does not know is
  // refused, as "nowhere" shows below.
  AuditWriterTest() { add_test_companies(db.storage); }

  std::int64_t audit_rows() const {
    return storage::query_int(*db.storage.acquire(), "SELECT COUNT(*) FROM audit_log");
  }
  std::string text_of(const std::string& sql) const {
    std::string out;
    // No row and a NULL both give empty text, so tests that care about NULL ask for it in the SQL.
    storage::query(*db.storage.acquire(), sql, [&](const storage::Row& row) { out = row.text_at(0).value_or(""); });
    return out;
  }

  TestDb db;
};

TEST_F(AuditWriterTest, SessionGoneByWriteTimeGivesUnknown) {
  // The session id is filled in but has no row behind it. That gives "unknown", whereas the
  // entries without a session id further down give "api-or-anon".
  audit::AuditEntry entry{"s-deleted", "DELETE", "/api/v1/journals/3", "", "acme", "journals", "3"};
  audit::write_audit_entry(db.storage, entry);
  EXPECT_EQ(text_of("SELECT user_id FROM audit_log"), "unknown");
}

TEST_F(AuditWriterTest, HandlerRowsAndFailedWritesNeverThrow) {
  audit::insert_audit_log(db.storage, "acme", "login", "user", "clerk", std::nullopt);
  audit::insert_audit_log(db.storage, "nowhere", "login", "user", "clerk", "refused by the trigger");
  // The second insert failed without a throw and left no row.
  EXPECT_EQ(audit_rows(), 1);
  EXPECT_EQ(text_of("SELECT (user_id IS NULL) || '|' || (details IS NULL) FROM audit_log"), "1|1");
  {
    // The block lets go of the connection before the writer needs one.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "DROP TABLE audit_log");
  }
  audit::AuditEntry entry{"", "POST", "/api/v1/journals/book", "", "acme", "journals", "book"};
  EXPECT_NO_THROW(audit::write_audit_entry(db.storage, entry));
  EXPECT_NO_THROW(audit::insert_audit_log(db.storage, "acme", "x", "y", "z", std::nullopt));
}

TEST_F(AuditWriterTest, QueuedEntriesAreWrittenInOrderBeforeTheWriterStops) {
  {
    // The end of the block destroys the writer, which must first write what is still queued; the
    // count after it relies on that.
    audit::AuditWriter writer(db.storage);
    for (const char* id : {"1", "2", "3"}) {
      writer.submit({"", "PUT", std::string("/api/v1/journals/") + id, "a=b", "acme", "journals", id});
    }
  }
  EXPECT_EQ(audit_rows(), 3);
  // The inner query sorts by row id, so the joined text shows the order of writing.
  EXPECT_EQ(text_of("SELECT group_concat(entity_id, ',') FROM (SELECT entity_id FROM audit_log ORDER BY id)"),
            "1,2,3");
  EXPECT_EQ(text_of("SELECT user_id || '|' || details FROM audit_log ORDER BY id LIMIT 1"),
            "api-or-anon|PUT /api/v1/journals/1?a=b");
}

}  // namespace
}  // namespace brevanto::testing
