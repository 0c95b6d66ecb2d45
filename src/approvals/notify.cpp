/*
 * Builds and sends the Dutch approval mail for bookings and entity changes. notify_approvers goes
 * through the company's switch, the mail server settings and the group's addresses, and stops at
 * the first that gives it nothing to send. The text is then formatted once and sent to one address
 * after another. send_approval_mail hands the failures it catches back as text instead of
 * throwing, which lets the loop go on.
 */
#include "approvals/notify.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <spdlog/spdlog.h>

#include "approvals/store.h"
#include "core/error.h"
#include "core/log.h"
#include "mail/address.h"
#include "mail/message.h"
#include "mail/send_email.h"

namespace brevanto::approvals {
namespace {

constexpr const char* kNotifyLogTarget = "brevanto_api::approvals::notify";

// The text becomes a mail subject, where a line break would end the header line. Characters are
// replaced one by one, so a CR LF pair turns into two blanks.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

// Distinct addresses; a failing query counts as none.
std::vector<std::string> recipients(const storage::SqliteStorage& storage, const std::string& company_id,
                                    const std::string& group_id) {
  try {
    return approver_addresses(storage, company_id, group_id);
  } catch (const std::exception&) {
    // An empty list makes notify_approvers stop quietly, so a failed lookup does not reach its
    // caller.
    return {};
  }
}

}  // namespace

// Both kinds of subject fill the same three slots: the short description for the subject line and
// two body lines. A relation update with id 42 gives "Goedkeuring gevraagd: relation-update #42";
// booking 17 in journal VRK gives "Goedkeuring gevraagd: boeking #17 in dagboek VRK".
ApprovalMail format_approval_mail(const std::string& rule_name, const std::string& mode_text,
                                  const ApprovalMailSubject& subject) {
  const std::string mode_line = mode_text == "hard"
                                    ? "BLOKKEREND \u2014 telt niet mee tot er een beslissing is"
                                    : "ZACHT \u2014 verandering is al actief; jouw oordeel komt in de audit-trail";
  std::string short_description;
  std::string line7;
  std::string line8;
  if (const auto* booking = std::get_if<BookingMailSubject>(&subject)) {
    const std::string where = " #" + std::to_string(booking->transaction_id) + " in dagboek " + booking->journal_id;
    short_description = "boeking" + where;
    line7 = "Boeking" + where;
    line8 = "Omschrijving: " + booking->description;
  } else {
    // The variant has just these two alternatives; a third would need its own branch, as std::get
    // throws on a mismatch.
    const auto& entity = std::get<EntityMailSubject>(subject);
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

std::optional<std::string> send_approval_mail(const mail::SmtpSettings& smtp, const std::string& to,
                                              const ApprovalMail& mail) {
  mail::Mailbox from, recipient;
  // Each step has its own try block so that the returned text names the step that failed.
  try {
    from = mail::parse_mailbox(smtp.from);
  } catch (const std::exception& e) {
    return std::string("from: ") + e.what();
  }
  try {
    recipient = mail::parse_mailbox(to);
  } catch (const std::exception& e) {
    return std::string("to: ") + e.what();
  }
  std::string message;
  const mail::MessageParts parts = mail::new_message(from, recipient, mail.subject, mail.body);
  try {
    message = mail::build_message(parts);
  } catch (const std::exception& e) {
    return std::string("build: ") + e.what();
  }
  try {
    // Sender and recipient are taken from the same parts the message was built from, so the two
    // agree.
    mail::smtp_send(smtp.server, parts.from.address, parts.to.address, message);
  } catch (const std::exception& e) {
    return std::string("send: ") + e.what();
  }
  return std::nullopt;
}

void notify_approvers(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::string& approver_group_id, const std::string& rule_name,
                      const std::string& mode_text, const ApprovalMailSubject& subject) {
  const std::string enabled = storage::get_setting(storage, company_id, "approval.notify.email", "true");
  if (enabled != "1" && enabled != "true") return;
  static const auto log = core::module_logger(kNotifyLogTarget);
  mail::SmtpSettings smtp;
  try {
    smtp = mail::read_smtp_settings(storage);
  } catch (const core::DomainError& e) {
    log->warn("approval-mail niet verstuurd: {}", e.text());
    return;
  }
  // An empty host ends the call without a log line, unlike settings that cannot be read.
  if (smtp.server.host.empty()) return;
  const std::vector<std::string> addresses = recipients(storage, company_id, approver_group_id);
  if (addresses.empty()) return;
  const ApprovalMail mail = format_approval_mail(rule_name, mode_text, subject);
  for (const std::string& address : addresses) {
    // A returned text is logged and the loop goes on, so one failing address does not keep the
    // others from their mail.
    if (auto error = send_approval_mail(smtp, address, mail)) {
      log->warn("approval-mail naar {} mislukt: {}", address, *error);
    }
  }
}

}  // namespace brevanto::approvals
