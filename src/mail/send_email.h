#pragma once
// The one sender of the system's plain-text mail, over the SMTP server that the smtp_*
// settings of company "default" describe (read again on every call).

#include <optional>
#include <string>

#include "core/error.h"
#include "mail/message.h"
#include "mail/smtp.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mail {

// The server and the sender (mailbox text) that the smtp_* settings of company "default"
// describe; a port that does not read is 587, a smtp_tls other than "ssl" or "none" STARTTLS.
// The password is kept sealed (settings/secrets.h); throws DomainError::storage when it does
// not open.
struct SmtpSettings {
  SmtpServer server;
  std::string from;
};
SmtpSettings read_smtp_settings(const storage::SqliteStorage& storage);

// Sends one mail and waits for the outcome: nothing when it was sent, else the error text
// for the caller to log or show ("Email not configured (smtp_host is empty)",
// "Invalid from address: ...", "Invalid to address: ...", "Failed to build email: ...",
// "Failed to send email: " and the server's code and text when it refused). Without a host
// nothing more is read. One attempt on one new connection; never throws, logs nothing,
// writes nothing.
[[nodiscard]] std::optional<std::string> send_email(const storage::SqliteStorage& storage, const std::string& to,
                                                    const std::string& subject, const std::string& body);
// The same with a file attached to the text.
[[nodiscard]] std::optional<std::string> send_email(const storage::SqliteStorage& storage, const std::string& to,
                                                    const std::string& subject, const std::string& body,
                                                    const Attachment& attachment);

// How every road that answers a caller reports a mail that could not be sent: Validation
// "error.email_send_failed|reason=" + the error text, with "|" and "&" blanked (they would
// split the message key into parameters).
core::DomainError email_send_failed(std::string error);

inline constexpr const char* kTestMailSubject = "Brevanto - Test Email";
inline constexpr const char* kTestMailBody =
    "Dit is een test email van uw Brevanto applicatie.\n\n"
    "Als u dit bericht ontvangt, is de SMTP configuratie correct.";

// The work of the test-mail route: sends the test mail to `to`. Throws
// DomainError::validation "Email address is required" when `to` is absent or empty, and
// email_send_failed when the mail could not be sent.
void send_test_email(const storage::SqliteStorage& storage, const std::optional<std::string>& to);

}  // namespace brevanto::mail
