#pragma once
// The receipt inbox: messages (mailbox_messages), their documents (mailbox_attachments) and
// what a mobile capture typed (mobile_captures). The inserts run on the caller's connection,
// so a writer puts a message and everything it owns in one database transaction:
//
//   storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
//     const std::int64_t id = insert_captured_message(conn, message);
//     insert_mailbox_attachment(conn, id, "bon.jpg", "image/jpeg", bytes);
//     insert_mobile_capture(conn, capture);
//   });
//
// Each insert throws DomainError::storage with the database's message; a company_id that names
// no company fails with "company_id does not reference an existing company".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

struct InboxMessage {
  std::string company_id;
  std::int64_t imap_uid = 0;  // mail: the UID; captures and uploads: the request time in ms
  std::string folder;         // mail: the polled folder; "MOBILE"; "CLIENT"
  std::string sender;
  std::string subject;
  std::string received_at;
  std::int64_t attachment_count = 0;
};

// A fetched mail, status 'pending': the new row's id, or nothing when the key (company, folder,
// UID) is taken, which leaves the stored row as it is.
std::optional<std::int64_t> insert_fetched_message(storage::Connection& conn, const InboxMessage& message);

// A captured message (mobile capture: source "imap"; the client portal's upload:
// "client_upload"), attachment_count 1, status 'pending'; a taken key fails as a unique
// constraint. Returns the new row's id.
std::int64_t insert_captured_message(storage::Connection& conn, const InboxMessage& message,
                                     std::string_view source = "imap");

void insert_mailbox_attachment(storage::Connection& conn, std::int64_t message_id, const std::string& filename,
                               const std::string& content_type, std::string_view bytes);

struct MobileCapture {
  std::int64_t mailbox_message_id = 0;
  std::string company_id;
  std::optional<std::string> amount;
  std::string currency = "EUR";
  std::optional<std::string> category;
  std::optional<std::string> receipt_date;
  std::optional<std::string> notes;
  std::optional<std::string> captured_by;
};
void insert_mobile_capture(storage::Connection& conn, const MobileCapture& capture);

enum class StoreOutcome { Saved, Skipped };

// The fetched mail with its attachments in one transaction, so a failure leaves no message
// without its documents (whose taken key would keep a later poll from storing them). Skipped
// when the key is already in the inbox. Throws DomainError::storage.
StoreOutcome store_fetched_mail(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::string& folder, const FetchedMail& mail);

// ---- documents sent in by a person ----

// One document sent in by a person, as an inbox message with its one attachment: mobile
// capture (folder "MOBILE", source "imap") and the client portal's upload ("CLIENT",
// "client_upload").
struct CapturedDocument {
  std::string company_id;
  std::string folder;
  std::string source = "imap";
  std::string sender;
  std::string subject;
  std::string filename;
  std::string content_type;
  std::string_view bytes;
};

struct StoredCapture {
  std::int64_t message_id = 0;
  std::int64_t imap_uid = 0;
};

// Stores the message, its attachment and, when given, the capture row (whose message id and
// company are filled in here) in one database transaction: a failure leaves none of them.
// received_at is the clock's time in UTC as "YYYY-MM-DD HH:MM:SS"; imap_uid that time in
// milliseconds, raised above the largest UID already stored for the company and folder, so
// two documents sent in the same millisecond both get their own key. The transaction holds the
// write lock from its start, so no other writer takes that UID in between. Throws
// DomainError::storage. Given the caller's transaction, it runs inside it (several documents
// as one unit).
StoredCapture store_captured_document(const storage::SqliteStorage& storage, const CapturedDocument& document,
                                      std::optional<MobileCapture> capture = std::nullopt,
                                      storage::DbTransaction* db = nullptr);

// ---- the inbox as users work with it ----

struct InboxMessageRow {
  std::int64_t id = 0;
  std::int64_t imap_uid = 0;
  std::string folder;
  std::string sender;
  std::string subject;
  std::string received_at;
  std::int64_t attachment_count = 0;
  std::string status;
  std::optional<std::string> error_message;
  std::string created_at;
};

// At most 200 messages of the company, newest received_at text first: of every status when
// status is exactly "all", else of that status as given (an unknown one matches none).
std::vector<InboxMessageRow> list_inbox_messages(const storage::SqliteStorage& storage, const std::string& company_id,
                                                 const std::string& status);

// Sets the status 'dismissed' whatever it was, leaving error_message and the attachments.
// Throws NotFound "MailboxMessage" when the company has no such message.
void dismiss_inbox_message(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

struct InboxAttachment {
  std::string filename;
  std::string content_type;  // as stored: what the sender declared
  std::string bytes;
};

// An attachment of one of the company's messages; NotFound "MailboxAttachment" otherwise.
InboxAttachment inbox_attachment(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int64_t id);

}  // namespace brevanto::mailbox
