/*
 * Sends one mail with the stored SMTP settings and reports failure as text instead of an
 * exception. Both send_email overloads pass through send_guarded into send, which checks the host,
 * reads the settings, parses both addresses, builds the message and delivers it, stopping at the
 * first failure. email_send_failed and send_test_email turn that text back into a DomainError for
 * callers that work with exceptions.
 */
#include "mail/send_email.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

#include "core/error.h"
#include "mail/address.h"
#include "mail/message.h"
#include "mail/smtp.h"
#include "mail/unsigned_setting.h"
#include "settings/secrets.h"

namespace brevanto::mail {
namespace {

constexpr std::uint16_t kDefaultPort = 587;
// Sender when smtp_from is not set. The top-level domain .invalid is reserved and never resolves,
// so replies to it reach nobody.
constexpr const char* kPlaceholderFrom = "Brevanto <noreply@brevanto.invalid>";

std::string setting(const storage::SqliteStorage& storage, const char* key, const char* default_value) {
  return storage::get_setting(storage, "default", key, default_value);
}

std::uint16_t port_from(const std::string& text) {
  const auto value = parse_unsigned_setting(text);
  // The range is tested before the cast, which would otherwise narrow 65561 to 25.
  if (!value || *value > std::numeric_limits<std::uint16_t>::max()) return kDefaultPort;
  return static_cast<std::uint16_t>(*value);
}

// Only the exact texts "ssl" and "none" choose other than STARTTLS.
SmtpSecurity security_from(const std::string& text) {
  // The comparison is case-sensitive: "None" or a misspelling gives StartTls, not an unencrypted
  // connection.
  if (text == "ssl") return SmtpSecurity::ImplicitTls;
  if (text == "none") return SmtpSecurity::None;
  return SmtpSecurity::StartTls;
}

// A null attachment means text only. Each stage has its own try block, so the prefix of the
// returned text tells which one failed.
std::optional<std::string> send(const storage::SqliteStorage& storage, const std::string& to,
                                const std::string& subject, const std::string& body, const Attachment* attachment) {
  // Without a server nothing else is read (a sealed password that does not open included).
  if (setting(storage, "smtp_host", "").empty()) return "Email not configured (smtp_host is empty)";
  // Stands outside the try blocks: what it throws, such as for a password that does not open, is
  // caught in send_guarded.
  const SmtpSettings smtp = read_smtp_settings(storage);
  Mailbox from, recipient;
  try {
    // The sender is parsed first, so when both addresses are bad the sender is the one reported.
    from = parse_mailbox(smtp.from);
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid from address: ") + e.what();
  }
  try {
    recipient = parse_mailbox(to);
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid to address: ") + e.what();
  }
  std::string message;
  try {
    // Needs the parsed sender: new_message takes the Message-ID's domain from what follows the '@'
    // in its address.
    const MessageParts parts = new_message(from, recipient, subject, body);
    message = attachment != nullptr ? build_message(parts, *attachment) : build_message(parts);
  } catch (const std::exception& e) {
    return std::string("Failed to build email: ") + e.what();
  }
  try {
    // Only the bare addresses are passed here; display names appear just in the message headers.
    smtp_send(smtp.server, from.address, recipient.address, message);
  } catch (const std::exception& e) {
    return std::string("Failed to send email: ") + e.what();
  }
  return std::nullopt;
}

std::optional<std::string> send_guarded(const storage::SqliteStorage& storage, const std::string& to,
                                        const std::string& subject, const std::string& body,
                                        const Attachment* attachment) {
  try {
    return send(storage, to, subject, body, attachment);
  } catch (const std::exception& e) {
    return std::string("Failed to send email: ") + e.what();  // the text names the setting, never its value
  }
}

}  // namespace

SmtpSettings read_smtp_settings(const storage::SqliteStorage& storage) {
  SmtpSettings smtp;
  smtp.server.host = setting(storage, "smtp_host", "");
  smtp.server.port = port_from(setting(storage, "smtp_port", "587"));
  smtp.server.username = setting(storage, "smtp_username", "");
  smtp.server.password = settings::get_secret_setting(storage, "default", "smtp_password", "");
  smtp.from = setting(storage, "smtp_from", kPlaceholderFrom);
  smtp.server.security = security_from(setting(storage, "smtp_tls", "starttls"));
  return smtp;
}

std::optional<std::string> send_email(const storage::SqliteStorage& storage, const std::string& to,
                                      const std::string& subject, const std::string& body) {
  return send_guarded(storage, to, subject, body, nullptr);
}

std::optional<std::string> send_email(const storage::SqliteStorage& storage, const std::string& to,
                                      const std::string& subject, const std::string& body,
                                      const Attachment& attachment) {
  // The pointer is used only during this call, so the caller's attachment need not outlive it.
  return send_guarded(storage, to, subject, body, &attachment);
}

core::DomainError email_send_failed(std::string error) {
  // Replaces one character by another, so the text keeps its length: "a|b&c" becomes "a b c".
  std::replace_if(error.begin(), error.end(), [](char c) { return c == '|' || c == '&'; }, ' ');
  return core::DomainError::validation("error.email_send_failed|reason=" + error);
}

void send_test_email(const storage::SqliteStorage& storage, const std::optional<std::string>& to) {
  // Tested before any setting is read, so a missing recipient is reported even when no server is
  // configured.
  if (!to || to->empty()) throw core::DomainError::validation("Email address is required");
  // An empty optional means the mail was sent; the branch is entered only with an error text.
  if (auto error = send_email(storage, *to, kTestMailSubject, kTestMailBody)) throw email_send_failed(*error);
}

}  // namespace brevanto::mail
