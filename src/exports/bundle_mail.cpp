/*
 * Builds the accountant bundle and mails it as a single attachment. The recipient is settled
 * first, so a missing address costs no export work; then come the archive, the subject and the
 * text, and the result reports the address, file name and size.
 */
#include "exports/bundle_mail.h"

#include <utility>

#include "core/error.h"
#include "core/unicode.h"
#include "exports/accountant_bundle.h"
#include "mail/send_email.h"

namespace brevanto::exports {

// The three entries listed here are the ones every bundle has, so their names must follow
// accountant_bundle_zip.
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
  // An absent and an empty address are treated alike: both lead to the company's setting.
  std::string to = body.to.value_or("");
  if (to.empty()) to = storage::get_setting(storage, company_id, "accountant_email", "");
  if (to.empty()) throw core::DomainError::validation("error.accountant_email_missing");

  const ExportArchive bundle = accountant_bundle_zip(storage, company_id, body.year, body.include_attachments);
  std::string archive = bundle.archive->read_all();  // a mail carries its attachment whole
  const std::string company_name = storage::company_display_name(storage, company_id);
  const std::string subject = "Administratie " + std::to_string(body.year) + " — " + company_name;
  // A message of only white space counts as none and gets the standard text; any other is sent
  // unchanged.
  const std::string text =
      body.message && !core::is_blank(*body.message) ? *body.message : bundle_cover_text(body.year, company_name);

  // Measured before the move below, after which the string's size can no longer be relied on.
  const auto size = static_cast<std::int64_t>(archive.size());
  const mail::Attachment attachment{bundle.file_name, "application/zip", std::move(archive)};
  if (auto error = mail::send_email(storage, to, subject, text, attachment)) throw mail::email_send_failed(*error);
  return {to, bundle.file_name, size};
}

}  // namespace brevanto::exports
