#pragma once
// Storing, serving and removing a company's documents. The setting document_storage chooses,
// per upload, whether the bytes go into the row ("database", the default) or into a file under
// document_storage_path ("filesystem", exactly); rows of both kinds live side by side.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::documents {

// A scanned invoice with its attachments, as large as a bank statement may be.
inline constexpr std::size_t kMaxDocumentBytes = 64u * 1024 * 1024;

struct UploadedFile {
  std::string filename;      // as sent; "document" when the part had none
  std::string content_type;  // as sent; "application/octet-stream" when the part had none
  std::string bytes;
};

struct StoredDocument {
  std::string id;
  std::string filename;
  std::int64_t size = 0;
};

// Refuses a file over 64 MiB ("error.upload.too_large|max_mb=64") or of no accepted type
// ("error.upload.unsupported_format"), then stores it. In filesystem mode the file (owner-only,
// in a folder this call creates owner-only when missing) is written before the row, under
// "<id>_<name with everything but letters, digits, '-', '.' and '_' as '_'>", cut to the file
// system's 255 bytes keeping the id and the extension. Throws DomainError::storage ("Cannot
// create storage dir: ...", "Failed to write file: ...", or the database's message).
StoredDocument store_document(const storage::SqliteStorage& storage, const std::string& company_id,
                              std::optional<std::int64_t> transaction_id, UploadedFile file);

// The stored name (uncleaned) and the bytes: from the file when the row names one (a file that
// cannot be read is DomainError::storage "Failed to read document file: ..."), else from the
// row. NotFound "Document" when the company has no document of that id.
struct DocumentBytes {
  std::string filename;
  std::string bytes;
};
DocumentBytes document_bytes(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& id);

// Removes the file (a failure is logged as a warning, and the row goes all the same), then the
// row. NotFound "Document" when the company has no document of that id.
void delete_document(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::documents
