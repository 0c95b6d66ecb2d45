// Documents sent in by a person (their key and their one transaction) and the time limit of
// processing a message, over a real database and the local recognition-service stand-in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/error.h"
#include "mailbox/inbox_store.h"
#include "mailbox/process.h"
#include "support/http_stub.h"
#include "support/test_db.h"

namespace brevanto::mailbox {
namespace {

using namespace std::chrono_literals;

// Checks that a stored document gets a key taken from the clock within its own company and folder,
// that a failed store leaves no rows behind, and that a recognition call that runs out of time
// leaves the message pending. The fixture gives each test a new database with the test companies
// plus 'beta', and a clock fixed at one instant. Tests store through store_captured_document and
// then read the tables back with count().
class Inbox : public ::testing::Test {
 protected:
  Inbox() {
    testing::add_test_companies(db.storage);
    execute("INSERT INTO companies (id, name) VALUES ('beta', 'Beta')");
  }

  template <class... Args>
  void execute(const std::string& sql, const Args&... args) {
    storage::execute(*db.storage.acquire(), sql, args...);
  }
  std::int64_t count(const std::string& sql) {
    return storage::query_int(*db.storage.acquire(), sql);
  }
  // The source follows the folder: CLIENT gives client_upload, any other folder gives imap.
  CapturedDocument document(const std::string& company, const std::string& folder = "MOBILE") {
    return {company, folder, folder == "CLIENT" ? "client_upload" : "imap", "jan", "Mobile capture", "bon.jpg",
            "image/jpeg", "\xFF\xD8\xFF jpeg"};
  }

  testing::TestDb db;
  const core::Timestamp start = core::parse_rfc3339("2025-03-04T05:06:07.123Z").value();
  // No store call receives this clock, yet the expected keys follow it, so it has to stay alive
  // while a test stores documents.
  core::FixedClock clock{start};
  // The same instant as start in Unix milliseconds, ending in the .123 of the timestamp; change
  // the two together.
  const std::int64_t start_ms = 1741064767123;
};

TEST_F(Inbox, EachDocumentGetsItsOwnKey) {
  // The same millisecond twice, and a clock that went back below a stored key.
  const StoredCapture first = store_captured_document(db.storage, document("acme"));
  const StoredCapture second = store_captured_document(db.storage, document("acme"), MobileCapture{});
  EXPECT_EQ(first.imap_uid, start_ms);
  EXPECT_EQ(second.imap_uid, start_ms + 1);
  clock.set(start - 1h);
  // The clock now reads start_ms - 3,600,000, below the stored start_ms + 1, so the key becomes
  // the highest stored one plus 1.
  EXPECT_EQ(store_captured_document(db.storage, document("acme")).imap_uid, start_ms + 2);
  // Another folder or company starts from the clock.
  EXPECT_EQ(store_captured_document(db.storage, document("acme", "CLIENT")).imap_uid, start_ms - 3'600'000);
  EXPECT_EQ(store_captured_document(db.storage, document("beta")).imap_uid, start_ms - 3'600'000);
  // Two rows match because received_at drops the milliseconds and the other three documents were
  // stored with the clock an hour earlier.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE received_at = '2025-03-04 05:06:07' AND "
                  "attachment_count = 1 AND status = 'pending'"),
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE source = 'client_upload' AND folder = 'CLIENT'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_captures WHERE company_id = 'acme' AND mailbox_message_id = " +
                  std::to_string(second.message_id)),
            1);
}

TEST_F(Inbox, AFailedCaptureLeavesNothing) {
  // Only the capture insert is made to fail, so the zero counts at the end show that the message
  // and its attachment do not outlive it.
  execute("CREATE TRIGGER refuse_capture BEFORE INSERT ON mobile_captures BEGIN SELECT RAISE(ABORT, 'nee'); END");
  try {
    store_captured_document(db.storage, document("acme"), MobileCapture{});
    FAIL() << "stored";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
  }
  try {
    store_captured_document(db.storage, document("no-such-company"));
    FAIL() << "stored";
  } catch (const core::DomainError& e) {
    EXPECT_NE(e.text().find("company_id does not reference an existing company"), std::string::npos) << e.text();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_attachments"), 0);
}

// No answer says nothing about the receipt: it stays as it was, to be processed again.
TEST_F(Inbox, AServiceThatAnswersTooLateChangesNothing) {
  testing::HttpStub quillo;
  storage::set_setting(*db.storage.acquire(), "acme", "quillo_service_url", quillo.url());
  const StoredCapture stored = store_captured_document(db.storage, document("acme"));
  // Held only once the document is stored, so it is the processing call that waits, until its 300
  // ms limit ends it.
  quillo.hold();
  try {
    process_inbox_message(db.storage, "acme", stored.message_id, 300ms);
    FAIL() << "processed";
  } catch (const ocr::ServiceUnreachable& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("quillo batch call failed: ")) << e.what();
  }
  quillo.release();
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE status = 'pending' AND error_message IS NULL"), 1);
}

}  // namespace
}  // namespace brevanto::mailbox
