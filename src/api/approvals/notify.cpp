/*
 * Mails the members of an approver group that a request is waiting for their decision.
 * notify_approvers checks the company's switch and the mail server, collects the addresses, writes
 * one text for all of them and sends it to each in turn. Sending reports failure as a text instead
 * of an exception, so one bad address is logged and the next is still tried. The switch is read
 * for the company, the server settings under "default".
 */
#include "api/approvals/notify.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

#include "api/log.h"
#include "core/clock.h"
#include "core/uuid.h"
#include "mail/address.h"
#include "mail/message.h"
#include "mail/unsigned_setting.h"

namespace brevanto::api {
namespace {

constexpr const char* kLogTarget = "brevanto_api::approvals::notify";
// Stands in for a port that cannot be used; keep it equal to the "587" that read_approval_smtp
// passes as the fallback text.
constexpr std::uint16_t kDefaultPort = 587;
constexpr const char* kPlaceholderFrom = "Brevanto <noreply@brevanto.invalid>";

// Membership counts only within the given company. DISTINCT gives two users with the same address
// one mail between them.
constexpr std::string_view kRecipients =
    "SELECT DISTINCT u.email FROM user_groups ug JOIN users u ON u.id = ug.user_id "
    "WHERE ug.company_id = ?1 AND ug.group_id = ?2 AND u.active = 1 AND u.email IS NOT NULL AND u.email <> ''";

// A line break inside a header would end it and turn the rest into further header lines. Each CR
// and LF becomes its own space, so "a\r\nb" ends up with two.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

std::string default_setting(const storage::SqliteStorage& storage, const char* key, const char* fallback) {
  return storage::get_setting(storage, "default", key, fallback);
}

// The range is checked before the cast, which would otherwise wrap 70000 to 4464; as it is, 70000
// gives 587 and "465" gives 465.
std::uint16_t port_from(const std::string& text) {
  const auto value = mail::parse_unsigned_setting(text);
  if (!value || *value > std::numeric_limits<std::uint16_t>::max()) return kDefaultPort;
  return static_cast<std::uint16_t>(*value);
}

// The match is exact, so "SSL", "NONE" or a typing error gives StartTls; only the precise text
// "none" selects None.
mail::SmtpSecurity security_from(const std::string& text) {
  if (text == "ssl") return mail::SmtpSecurity::ImplicitTls;
  if (text == "none") return mail::SmtpSecurity::None;
  return mail::SmtpSecurity::StartTls;
}

// Distinct addresses; a failing query counts as none.
std::vector<std::string> recipients(const storage::SqliteStorage& storage, const std::string& company_id,
                                    const std::string& group_id) {
  std::vector<std::string> addresses;
  try {
    // The connection is local to the try block, so this function no longer holds it when the mails
    // go out.
    auto conn = storage.acquire();
    storage::query(
        *conn, kRecipients, [&](const storage::Row& row) { addresses.push_back(row.text_at(0).value_or("")); },
        company_id, group_id);
  } catch (const std::exception&) {
    // Drops addresses already read before the failure, so a broken query never leads to mailing
    // part of the group.
    return {};
  }
  return addresses;
}

}  // namespace

// Both kinds of subject fill the seventh and eighth of the twelve body lines and the end of the
// subject; the other lines are common to both. Any mode other than exactly "hard" is described as
// soft.
ApprovalMail format_approval_mail(const std::string& rule_name, const std::string& mode_text,
                                  const ApprovalMailSubject& subject) {
  const std::string mode_line = mode_text == "hard"
                                    ? "BLOKKEREND \u2014 telt niet mee tot er een beslissing is"
                                    : "ZACHT \u2014 verandering is al actief; jouw oordeel komt in de audit-trail";
  std::string short_description;
  std::string line7;
  std::string line8;
  if (const auto* booking = std::get_if<BookingMailSubject>(&subject)) {
    // Starts with a space so it can follow either spelling of the word: transaction 42 in journal
    // VK gives "boeking #42 in dagboek VK" for the subject and "Boeking #42 in dagboek VK" for the
    // body.
    const std::string where = " #" + std::to_string(booking->transaction_id) + " in dagboek " + booking->journal_id;
    short_description = "boeking" + where;
    line7 = "Boeking" + where;
    line8 = "Omschrijving: " + booking->description;
  } else {
    // Relies on the variant having two alternatives; a third would compile but make std::get throw
    // here.
    const auto& entity = std::get<EntityMailSubject>(subject);
    // Without an id the suffix is empty: "relation-create", against "relation-update #7" with one.
    const std::string suffix = entity.entity_id ? " #" + *entity.entity_id : std::string();
    short_description = entity.entity_type + "-" + entity.operation + suffix;
    line7 = "Entiteit: " + entity.entity_type;
    line8 = "Bewerking: " + entity.operation + suffix;
  }
  ApprovalMail mail;
  mail.subject = one_line("Goedkeuring gevraagd: " + short_description);
  for (const std::string& line :
       {std::string("Beste,"), std::string(), std::string("Er staat een goedkeuringsverzoek op je te wachten."),
        std::string(), "Regel: " + rule_name, "Modus: " + mode_line, line7, line8, std::string(),
        std::string("Open Brevanto \u2192 Goedkeuringen om te beslissen."), std::string(),
        std::string("(Deze mail is automatisch verstuurd. Wil je geen meldingen meer? "
                    "Zet 'Goedkeuringen \u2192 E-mail' uit in Instellingen.)")}) {
    mail.body += line;
    mail.body += '\n';
  }
  return mail;
}

ApprovalSmtp read_approval_smtp(const storage::SqliteStorage& storage) {
  ApprovalSmtp smtp;
  smtp.server.host = default_setting(storage, "smtp_host", "");
  smtp.server.port = port_from(default_setting(storage, "smtp_port", "587"));
  smtp.server.username = default_setting(storage, "smtp_username", "");
  smtp.server.password = default_setting(storage, "smtp_password", "");
  smtp.from = default_setting(storage, "smtp_from", kPlaceholderFrom);
  smtp.server.security = security_from(default_setting(storage, "smtp_tls", "starttls"));
  return smtp;
}

// Returns nullopt on success, else the error with the failing step in front: from, to, build or
// send. Each step has its own try block, so the log tells a wrong sender setting from a bad
// recipient or a server that refuses.
std::optional<std::string> send_approval_mail(const ApprovalSmtp& smtp, const std::string& to,
                                              const ApprovalMail& mail) {
  mail::MessageParts parts;
  try {
    parts.from = mail::parse_mailbox(smtp.from);
  } catch (const std::exception& e) {
    return std::string("from: ") + e.what();
  }
  try {
    parts.to = mail::parse_mailbox(to);
  } catch (const std::exception& e) {
    return std::string("to: ") + e.what();
  }
  std::string message;
  try {
    parts.subject = mail.subject;
    parts.body = mail.body;
    parts.date = core::now();
    // The part after the last @ of the sender becomes the domain of the id. Without an @, rfind
    // gives npos, npos + 1 wraps to 0 and the whole address is used.
    parts.message_id = core::new_uuid() + "@" + parts.from.address.substr(parts.from.address.rfind('@') + 1);
    message = mail::build_message(parts);
  } catch (const std::exception& e) {
    return std::string("build: ") + e.what();
  }
  try {
    mail::smtp_send(smtp.server, parts.from.address, parts.to.address, message);
  } catch (const std::exception& e) {
    return std::string("send: ") + e.what();
  }
  return std::nullopt;
}

// Failures of the address query and of sending end here, but an exception from reading a setting
// would reach the caller.
void notify_approvers(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::string& approver_group_id, const std::string& rule_name,
                      const std::string& mode_text, const ApprovalMailSubject& subject) {
  // A company without the setting gets mails. Only "1" and "true" keep them on, so "True" or "yes"
  // switches them off.
  const std::string enabled = storage::get_setting(storage, company_id, "approval.notify.email", "true");
  if (enabled != "1" && enabled != "true") return;
  // Without a server the function ends quietly, before any query for addresses and without a log
  // line.
  if (default_setting(storage, "smtp_host", "").empty()) return;
  const std::vector<std::string> addresses = recipients(storage, company_id, approver_group_id);
  if (addresses.empty()) return;
  const ApprovalMail mail = format_approval_mail(rule_name, mode_text, subject);
  // Read once before the loop, so all mails of one request use the same server and sender.
  const ApprovalSmtp smtp = read_approval_smtp(storage);
  static const auto log = module_logger(kLogTarget);
  // The mails go out one after another, so the caller waits until the last has been tried.
  for (const std::string& address : addresses) {
    if (auto error = send_approval_mail(smtp, address, mail)) {
      log->warn("approval-mail naar {} mislukt: {}", address, *error);
    }
  }
}

}  // namespace brevanto::api
