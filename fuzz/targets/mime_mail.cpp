// Fetched mail as the receipt inbox reads it: the MIME parse with its attachments, which of
// them count as documents, the file type of each, and the company's filters.

#include <optional>

#include "documents/file_type.h"
#include "fuzz/fuzz.h"
#include "mailbox/filters.h"
#include "mailbox/mime.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(mime_mail) {
  const std::optional<mailbox::FetchedMail> mail = mailbox::parse_mail(1, input);
  if (!mail) return;
  for (const mailbox::FetchedAttachment& attachment : mail->attachments) {
    mailbox::is_document_attachment(attachment.content_type, attachment.filename);
    documents::is_supported_document(attachment.bytes);
    documents::sanitize_filename(attachment.filename);
  }
  static const mailbox::MailboxFilterSet filters{
      mailbox::mailbox_filters_from_rows({{"boekhouding@, facturen", "factuur, bon", "true"}, {"", "", "false"}}),
      true};
  filters.matches(*mail);
}
