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
constexpr const char* kPlaceholderFrom = "Brevanto <noreply@brevanto.invalid>";

std::string setting(const storage::SqliteStorage& storage, const char* key, const char* default_value) {
  return storage::get_setting(storage, "default", key, default_value);
}

std::uint16_t port_from(const std::string& text) {
  const auto value = parse_unsigned_setting(text);
  if (!value || *value > std::numeric_limits<std::uint16_t>::max()) return kDefaultPort;
  return static_cast<std::uint16_t>(*value);
}

// Only the exact texts "ssl" and "none" choose other than STARTTLS.
SmtpSecurity security_from(const std::string& text) {
  if (text == "ssl") return SmtpSecurity::ImplicitTls;
  if (text == "none") return SmtpSecurity::None;
  return SmtpSecurity::StartTls;
}

std::optional<std::string> send(const storage::SqliteStorage& storage, const std::string& to,
                                const std::string& subject, const std::string& body) {
  const SmtpSettings smtp = read_smtp_settings(storage);
  if (smtp.server.host.empty()) return "Email not configured (smtp_host is empty)";
  Mailbox from, recipient;
  try {
    from = parse_mailbox(smtp.from);
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid from address: ") + e.what();
  }
  try {
    recipient = parse_mailbox(to);
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid to address: ") + e.what();
  }
  const MessageParts parts = new_message(from, recipient, subject, body);
  try {
    smtp_send(smtp.server, parts.from.address, parts.to.address, build_message(parts));
  } catch (const std::exception& e) {
    return std::string("Failed to send email: ") + e.what();
  }
  return std::nullopt;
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
  try {
    return send(storage, to, subject, body);
  } catch (const std::exception& e) {
    return std::string("Failed to send email: ") + e.what();
  }
}

void send_test_email(const storage::SqliteStorage& storage, const std::optional<std::string>& to) {
  if (!to || to->empty()) throw core::DomainError::validation("Email address is required");
  if (auto error = send_email(storage, *to, kTestMailSubject, kTestMailBody)) {
    // "|" and "&" would split the message key into parameters.
    std::replace_if(error->begin(), error->end(), [](char c) { return c == '|' || c == '&'; }, ' ');
    throw core::DomainError::validation("error.email_send_failed|reason=" + *error);
  }
}

}  // namespace brevanto::mail
