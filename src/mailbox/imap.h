#pragma once
// The IMAP client of the receipt mailbox, over implicit TLS (tls_stream.h). Each call opens
// its own connection:
//
//   ImapSession session = imap_connect(config);            // TCP, TLS, LOGIN, SELECT
//   std::vector<FetchedMail> mails = session.fetch_unseen(filters);  // nothing marked yet
//   ... store them ...
//   session.mark_seen(uids_stored);                        // only what is safe in the inbox
//   session.logout();
//
// fetch_imap_mailbox does exactly that with a store callback. User values (user name,
// password, folder) go out as quoted strings; one holding a CR or LF fails its command before
// anything is sent. The password appears in no error text and no log line.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mailbox/model.h"

namespace brevanto::mailbox {

class ImapSession {
 public:
  ImapSession(ImapSession&&) noexcept;
  ImapSession& operator=(ImapSession&&) noexcept;
  ~ImapSession();  // drops the connection without LOGOUT

  // UID SEARCH UNSEEN, then, when it found any, one UID FETCH (UID BODY.PEEK[]) of them all.
  // Returns the messages the filters accept, in the server's order, with their document
  // attachments only; messages that cannot be parsed, lack a UID or body, or exceed
  // kMaxMessageBytes are skipped. Nothing is marked as seen. Throws MailboxError (Search or
  // Fetch) and then the connection is unusable.
  std::vector<FetchedMail> fetch_unseen(const MailboxFilterSet& filters);
  // UID STORE +FLAGS (\Seen) for the UIDs (nothing sent when empty). A failure is logged as a
  // warning ("Failed to mark IMAP messages as Seen: ...") and not thrown.
  void mark_seen(const std::vector<std::uint32_t>& uids);
  // LOGOUT, its outcome ignored, then the connection is closed.
  void logout();

  struct Impl;

 private:
  friend ImapSession imap_connect(const ImapConfig& config);
  explicit ImapSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Connects, logs in and selects the folder. Throws MailboxError: Connection
// ("error.mailbox.tls_required" when use_tls is false, "TCP: ...", "TLS: ...", or "greeting: ..."
// when the server does not greet), Login or Select.
ImapSession imap_connect(const ImapConfig& config);

// Called for each accepted message in order; returns when the message is safe in the inbox
// (stored now or before) and throws to stop.
using StoreMail = std::function<void(const FetchedMail&)>;

// Connects, fetches the unseen messages the filters accept, hands each to store, marks as seen
// those store took, and logs out. When store throws, the messages before it are marked and the
// exception goes on; the rest stay unseen. Returns the number of accepted messages. Throws
// MailboxError as imap_connect and fetch_unseen.
std::size_t fetch_imap_mailbox(const ImapConfig& config, const MailboxFilterSet& filters, const StoreMail& store);

}  // namespace brevanto::mailbox
