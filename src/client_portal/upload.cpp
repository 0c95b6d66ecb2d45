/*
 * Turns a client's uploaded files into documents of the mailbox store, one for each file that
 * holds bytes. The checks on count, size and emptiness run over the whole request first; a single
 * transaction then spans the loop.
 */
#include "client_portal/upload.h"

#include <algorithm>

#include "core/error.h"
#include "mailbox/inbox_store.h"

namespace brevanto::client_portal {

std::vector<UploadedFile> store_client_upload(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::string& sender, const std::vector<ClientFile>& files) {
  if (files.size() > kMaxUploadFiles) throw core::DomainError::validation("error.client.too_many_files");
  const auto too_large = [](const ClientFile& f) { return f.content.size() > kMaxUploadBytes; };
  if (std::ranges::any_of(files, too_large)) throw core::DomainError::validation("error.client.upload_too_large");
  // This also holds for an empty list, so a request without files is refused here too. Once past
  // it, the loop stores at least one file.
  if (std::ranges::all_of(files, [](const ClientFile& f) { return f.content.empty(); })) {
    throw core::DomainError::validation("error.client.no_files");
  }

  std::vector<UploadedFile> stored;
  storage::DbTransaction tx = storage.begin();
  for (const ClientFile& file : files) {
    if (file.content.empty()) continue;
    const std::string filename = file.filename.empty() ? "upload.bin" : file.filename;
    const mailbox::CapturedDocument document{
        company_id, "CLIENT",  "client_upload",
        sender,     "Klant-upload: " + filename, filename,
        file.content_type.empty() ? "application/octet-stream" : file.content_type, file.content};
    // Handing over the open transaction ties each message to the one commit after the loop.
    const mailbox::StoredCapture saved = mailbox::store_captured_document(storage, document, std::nullopt, &tx);
    stored.push_back({saved.message_id, filename, static_cast<std::int64_t>(file.content.size())});
  }
  tx.commit();
  return stored;
}

}  // namespace brevanto::client_portal
