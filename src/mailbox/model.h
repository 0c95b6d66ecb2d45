#pragma once
// The records of the receipt mailbox: one company's IMAP settings, the mail fetched from it,
// the filters that decide which mail the inbox takes, and the errors of the IMAP client.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevanto::mailbox {

// Every network wait of the IMAP client (connect, TLS handshake, each wait for the server
// during a command) ends after this at the latest.
inline constexpr std::chrono::milliseconds kImapTimeout = std::chrono::seconds(60);
// A message literal above this is skipped unread, like a message that cannot be parsed.
inline constexpr std::size_t kMaxMessageBytes = 50u * 1024 * 1024;

struct ImapConfig {
  std::string host;  // also the name verified in the TLS handshake
  std::uint16_t port = 993;
  std::string username;
  std::string password;  // never logged, never part of an error text
  std::string folder = "INBOX";
  bool use_tls = true;  // imap_connect refuses false
  std::chrono::milliseconds timeout = kImapTimeout;
};

struct FetchedAttachment {
  std::string filename;      // Content-Disposition filename, else Content-Type name, else "attachment"
  std::string content_type;  // "type/subtype" without parameters; "application/octet-stream" without the header
  std::string bytes;         // transfer-decoded
};

struct FetchedMail {
  std::uint32_t uid = 0;
  std::string sender;       // the bare address of the first From address, or empty
  std::string subject;      // decoded, or empty
  std::string received_at;  // RFC 3339: the Date header as written, else the fetch time in UTC
  std::vector<FetchedAttachment> attachments;  // document attachments only, in MIME order
};

class MailboxError : public std::runtime_error {
 public:
  enum class Kind { Connection, Login, Select, Search, Fetch };
  MailboxError(Kind kind, std::string text);
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // what() is the prefix followed by this

 private:
  Kind kind_;
  std::string text_;
};

enum class RequireAttachment { Any, Yes, No };

struct MailboxFilter {
  std::vector<std::string> sender_patterns;
  std::vector<std::string> subject_patterns;
  RequireAttachment require_attachment = RequireAttachment::Any;
};

struct MailboxFilterSet {
  std::vector<MailboxFilter> filters;  // the enabled filters, by sort_order then id
  bool whitelist = false;

  // Whether the message is accepted; its attachments are the retained documents already.
  bool matches(const FetchedMail& mail) const;
};

// One stored filter as the filters API lists it.
struct MailboxFilterRow {
  std::int64_t id = 0;
  std::string name;
  bool enabled = false;
  std::optional<std::string> sender_pattern;
  std::optional<std::string> subject_pattern;
  std::string require_attachment = "any";
  std::int64_t sort_order = 0;
};

// The outcome of one company poll.
struct PollResult {
  bool configured = true;  // false: {"status":"skipped","reason":"mailbox_not_configured"}
  std::int64_t fetched = 0;
  std::int64_t saved = 0;
  std::int64_t skipped = 0;
};

}  // namespace brevanto::mailbox
