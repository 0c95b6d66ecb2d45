#include "mailbox/inbox_store.h"

namespace brevanto::mailbox {
namespace {

constexpr std::string_view kInsertFetchedMessage =
    "INSERT OR IGNORE INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, "
    "attachment_count, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending')";
constexpr std::string_view kInsertCapturedMessage =
    "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, attachment_count, "
    "status, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 'pending', ?7)";
constexpr std::string_view kInsertAttachment =
    "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertCapture =
    "INSERT INTO mobile_captures (mailbox_message_id, company_id, amount, currency, category, receipt_date, notes, "
    "captured_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

}  // namespace

std::optional<std::int64_t> insert_fetched_message(storage::Connection& conn, const InboxMessage& message) {
  storage::execute(conn, kInsertFetchedMessage, message.company_id, message.imap_uid, message.folder, message.sender,
                   message.subject, message.received_at, message.attachment_count);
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

StoreOutcome store_fetched_mail(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::string& folder, const FetchedMail& mail) {
  const InboxMessage message{company_id,   mail.uid,         folder, mail.sender, mail.subject, mail.received_at,
                             static_cast<std::int64_t>(mail.attachments.size())};
  return storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    const std::optional<std::int64_t> id = insert_fetched_message(conn, message);
    if (!id) return StoreOutcome::Skipped;
    for (const FetchedAttachment& attachment : mail.attachments) {
      insert_mailbox_attachment(conn, *id, attachment.filename, attachment.content_type, attachment.bytes);
    }
    return StoreOutcome::Saved;
  });
}

}  // namespace brevanto::mailbox
