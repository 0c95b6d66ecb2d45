#include "exports/bundle_mail.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/error.h"
#include "core/unicode.h"
#include "exports/accountant_bundle.h"
#include "mail/address.h"
#include "mail/message.h"
#include "mail/send_email.h"
#include "mail/smtp.h"

namespace brevanto::exports {
namespace {

// Nothing when sent; else why not, for the caller.
std::optional<std::string> send_bundle(const storage::SqliteStorage& storage, const std::string& to,
                                       const std::string& subject, const std::string& text,
                                       const std::string& file_name, const std::string& archive) {
  // Without a server nothing else is read (a sealed password that does not open included).
  if (storage::get_setting(storage, "default", "smtp_host", "").empty()) {
    return "Email not configured (smtp_host is empty)";
  }
  mail::SmtpSettings smtp;
  try {
    smtp = mail::read_smtp_settings(storage);
  } catch (const std::exception& e) {
    return std::string("Failed to send email: ") + e.what();  // the text names the setting, never its value
  }
  mail::Mailbox from, recipient;
  try {
    from = mail::parse_mailbox(smtp.from);
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid from address: ") + e.what();
  }
  try {
    recipient = mail::parse_mailbox(to);
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid to address: ") + e.what();
  }
  std::string message;
  try {
    const mail::MessageParts parts = mail::new_message(from, recipient, subject, text);
    message = mail::build_message(parts, {file_name, "application/zip", archive});
  } catch (const std::exception& e) {
    return std::string("Failed to build email: ") + e.what();
  }
  try {
    mail::smtp_send(smtp.server, from.address, recipient.address, message);
  } catch (const std::exception& e) {
    return std::string("Failed to send email: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

std::string bundle_cover_text(std::int32_t year, const std::string& company_name) {
  const std::string y = std::to_string(year);
  return "Beste,\n"
         "\n"
         "In de bijlage vindt u de administratie over " + y + " van " + company_name + ".\n"
         "\n"
         "Inhoud (ZIP):\n"
         "- xaf-" + y + ".xml (XAF 3.2 auditfile — primaire bron)\n"
         "- proefbalans-" + y + ".csv (Excel)\n"
         "- README.txt (metadata)\n"
         "\n"
         "Met vriendelijke groet,\n"
         "Brevanto (automatische verzending)\n";
}

BundleMailSent email_accountant_bundle(const storage::SqliteStorage& storage, const std::string& company_id,
                                       const EmailBundleBody& body) {
  std::string to = body.to.value_or("");
  if (to.empty()) to = storage::get_setting(storage, company_id, "accountant_email", "");
  if (to.empty()) throw core::DomainError::validation("error.accountant_email_missing");

  const ExportArchive bundle = accountant_bundle_zip(storage, company_id, body.year, body.include_attachments);
  const std::string archive = bundle.archive->read_all();  // a mail carries its attachment whole
  const std::string company_name = storage::company_display_name(storage, company_id);
  const std::string subject = "Administratie " + std::to_string(body.year) + " — " + company_name;
  const std::string text =
      body.message && !core::is_blank(*body.message) ? *body.message : bundle_cover_text(body.year, company_name);

  if (auto error = send_bundle(storage, to, subject, text, bundle.file_name, archive)) {
    // "|" and "&" would split the message key into parameters.
    std::replace_if(error->begin(), error->end(), [](char c) { return c == '|' || c == '&'; }, ' ');
    throw core::DomainError::validation("error.email_send_failed|reason=" + *error);
  }
  return {to, bundle.file_name, static_cast<std::int64_t>(archive.size())};
}

}  // namespace brevanto::exports
