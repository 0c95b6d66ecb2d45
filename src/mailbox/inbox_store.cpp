/*
 * Writes and reads the inbox tables in SQLite. Fetched mail and captured documents enter by
 * separate paths: a fetched mail whose key is taken is skipped, while a captured document gets a
 * UID made here from the clock. Both paths put the message row in first, because its new id links
 * the attachments and the capture row to it, and both run inside one with_transaction call. The
 * reading and dismissing functions take a connection from the storage themselves and put the
 * company into every WHERE clause.
 */
#include "mailbox/inbox_store.h"

#include <algorithm>

#include "core/clock.h"
#include "core/error.h"

namespace brevanto::mailbox {
namespace {

// OR IGNORE turns a taken key into zero changed rows instead of an error, which
// insert_fetched_message relies on. SQLite does not apply it to foreign keys, so an unknown
// company still fails.
constexpr std::string_view kInsertFetchedMessage =
    "INSERT OR IGNORE INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, "
    "attachment_count, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending')";
// Without OR IGNORE, so a taken key raises an error and a person's document is never dropped
// silently. The attachment count is the literal 1; InboxMessage::attachment_count is not bound.
constexpr std::string_view kInsertCapturedMessage =
    "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, attachment_count, "
    "status, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 'pending', ?7)";
constexpr std::string_view kInsertAttachment =
    "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertCapture =
    "INSERT INTO mobile_captures (mailbox_message_id, company_id, amount, currency, category, receipt_date, notes, "
    "captured_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The largest UID of the folder, so a captured document can take the next one when its
// millisecond is already used.
constexpr std::string_view kLargestUid =
    "SELECT COALESCE(MAX(imap_uid), 0) FROM mailbox_messages WHERE company_id = ?1 AND folder = ?2";

// list_inbox_messages reads the columns of this query and the next by name through one row
// callback, so both must select the same names.
constexpr std::string_view kListAll =
    "SELECT id, imap_uid, folder, sender, subject, received_at, attachment_count, status, error_message, created_at "
    "FROM mailbox_messages WHERE company_id = ?1 ORDER BY received_at DESC LIMIT 200";
constexpr std::string_view kListByStatus =
    "SELECT id, imap_uid, folder, sender, subject, received_at, attachment_count, status, error_message, created_at "
    "FROM mailbox_messages WHERE company_id = ?1 AND status = ?2 ORDER BY received_at DESC LIMIT 200";
// With the company in the condition, another company's id matches no row and is reported as not
// found.
constexpr std::string_view kDismiss =
    "UPDATE mailbox_messages SET status = 'dismissed' WHERE id = ?1 AND company_id = ?2";
// The company is checked through the owning message, so an attachment id alone is not enough to
// read its bytes.
constexpr std::string_view kAttachment =
    "SELECT a.filename, a.content_type, a.bytes FROM mailbox_attachments a JOIN mailbox_messages m "
    "ON m.id = a.message_id WHERE a.id = ?1 AND m.company_id = ?2";

std::int64_t unix_millis(core::Timestamp t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::optional<std::int64_t> insert_fetched_message(storage::Connection& conn, const InboxMessage& message) {
  storage::execute(conn, kInsertFetchedMessage, message.company_id, message.imap_uid, message.folder, message.sender,
                   message.subject, message.received_at, message.attachment_count);
  // This check must come before last_insert_rowid: an ignored insert leaves that value unchanged,
  // so it would name some earlier row.
  if (conn.changes() == 0) return std::nullopt;
  return conn.last_insert_rowid();
}

std::int64_t insert_captured_message(storage::Connection& conn, const InboxMessage& message, std::string_view source) {
  storage::execute(conn, kInsertCapturedMessage, message.company_id, message.imap_uid, message.folder, message.sender,
                   message.subject, message.received_at, std::string(source));
  return conn.last_insert_rowid();
}

void insert_mailbox_attachment(storage::Connection& conn, std::int64_t message_id, const std::string& filename,
                               const std::string& content_type, std::string_view bytes) {
  storage::execute(conn, kInsertAttachment, message_id, filename, content_type, storage::Blob{bytes});
}

void insert_mobile_capture(storage::Connection& conn, const MobileCapture& capture) {
  storage::execute(conn, kInsertCapture, capture.mailbox_message_id, capture.company_id, capture.amount,
                   capture.currency, capture.category, capture.receipt_date, capture.notes, capture.captured_by);
}

StoredCapture store_captured_document(const storage::SqliteStorage& storage, const CapturedDocument& document,
                                      std::optional<MobileCapture> capture, storage::DbTransaction* db) {
  // The clock is read once, so received_at and the UID start from the same moment.
  const core::Timestamp now = core::now();
  return storage::with_transaction(storage, db, [&](storage::Connection& conn) {
    const std::int64_t largest = storage::query_int(conn, kLargestUid, document.company_id, document.folder);
    // With 1700000000500 as the largest UID and the clock at that same millisecond, the result is
    // 1700000000501. The same rule covers a clock that was set back. In an empty folder the
    // largest is 0 and the clock's value stands.
    const std::int64_t uid = std::max(unix_millis(now), largest + 1);
    const InboxMessage message{document.company_id, uid, document.folder, document.sender, document.subject,
                               core::format_sqlite_timestamp(now), 1};
    const std::int64_t id = insert_captured_message(conn, message, document.source);
    insert_mailbox_attachment(conn, id, document.filename, document.content_type, document.bytes);
    if (capture) {
      // Whatever message id and company the caller left in the capture are overwritten, so the row
      // cannot point at another message or company. The capture was passed by value, so the
      // caller's object stays untouched.
      capture->mailbox_message_id = id;
      capture->company_id = document.company_id;
      insert_mobile_capture(conn, *capture);
    }
    return StoredCapture{id, uid};
  });
}

std::vector<InboxMessageRow> list_inbox_messages(const storage::SqliteStorage& storage, const std::string& company_id,
                                                 const std::string& status) {
  std::vector<InboxMessageRow> rows;
  const auto on_row = [&](const storage::Row& row) {
    // A NULL column becomes 0 or an empty string, except error_message, which stays empty as an
    // optional so that "no error" differs from an empty text.
    rows.push_back({row.opt_integer("id").value_or(0), row.opt_integer("imap_uid").value_or(0),
                    row.opt_text("folder").value_or(""), row.opt_text("sender").value_or(""),
                    row.opt_text("subject").value_or(""), row.opt_text("received_at").value_or(""),
                    row.opt_integer("attachment_count").value_or(0), row.opt_text("status").value_or(""),
                    row.opt_text("error_message"), row.opt_text("created_at").value_or("")});
  };
  auto conn = storage.acquire();
  if (status == "all") {
    storage::query(*conn, kListAll, on_row, company_id);
  } else {
    storage::query(*conn, kListByStatus, on_row, company_id, status);
  }
  return rows;
}

void dismiss_inbox_message(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDismiss, id, company_id);
  // SQLite counts a matched row as changed even when it already holds the new value, so dismissing
  // a message twice succeeds; zero means that the id and company matched nothing.
  if (conn->changes() == 0) throw core::DomainError::not_found("MailboxMessage", std::to_string(id));
}

InboxAttachment inbox_attachment(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int64_t id) {
  std::optional<InboxAttachment> found;
  auto conn = storage.acquire();
  storage::query(
      *conn, kAttachment,
      [&](const storage::Row& row) {
        found = InboxAttachment{row.opt_text("filename").value_or(""), row.opt_text("content_type").value_or(""),
                                row.text("bytes")};
      },
      id, company_id);
  // Nothing was found either because the id does not exist or because its message belongs to
  // another company; the error is the same for both.
  if (!found) throw core::DomainError::not_found("MailboxAttachment", std::to_string(id));
  // Without the move, the whole attachment, bytes included, would be copied out of the local
  // optional.
  return std::move(*found);
}

StoreOutcome store_fetched_mail(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::string& folder, const FetchedMail& mail) {
  // The count comes from the same vector that the loop below stores, so it agrees with the
  // attachment rows written.
  const InboxMessage message{company_id,   mail.uid,         folder, mail.sender, mail.subject, mail.received_at,
                             static_cast<std::int64_t>(mail.attachments.size())};
  return storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    const std::optional<std::int64_t> id = insert_fetched_message(conn, message);
    // Returning before the loop keeps a mail that is polled again from adding a second set of
    // attachments.
    if (!id) return StoreOutcome::Skipped;
    for (const FetchedAttachment& attachment : mail.attachments) {
      insert_mailbox_attachment(conn, *id, attachment.filename, attachment.content_type, attachment.bytes);
    }
    return StoreOutcome::Saved;
  });
}

}  // namespace brevanto::mailbox
