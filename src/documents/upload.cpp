/*
 * Takes an upload through its checks into storage, and reads or removes it again later. The bytes
 * end up either in the row or in a file whose path the row keeps. Reading and deleting go by that
 * stored path and not by the current setting, so older documents stay reachable after the setting
 * changes.
 */
#include "documents/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/file.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "documents/file_type.h"
#include "documents/log.h"
#include "documents/store.h"

namespace brevanto::documents {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxFileNameBytes = 255;

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// "<id>_" and the name with every character but letters, digits, '-', '.' and '_' as '_'.
// Over 255 bytes the name is cut before its extension, on a character boundary.
std::string stored_file_name(const std::string& id, const std::string& name) {
  std::string cleaned;
  // A '/' becomes '_' too, so the result is a single path component: "2024/a b.pdf" is stored as
  // "<id>_2024_a_b.pdf".
  for (const char32_t c : core::decode_utf8(name)) {
    core::append_utf8(cleaned, core::is_alphanumeric(c) || c == U'-' || c == U'.' || c == U'_' ? c : U'_');
  }
  const std::string head = id + "_";
  if (head.size() + cleaned.size() <= kMaxFileNameBytes) return head + cleaned;
  const std::size_t dot = cleaned.rfind('.');
  std::string extension = dot == std::string::npos ? "" : cleaned.substr(dot);
  // Text after a stray dot can be long. Over 32 bytes it no longer counts as an extension, and the
  // whole name is cut as the stem; this also keeps the subtraction below from wrapping.
  if (extension.size() > 32) extension.clear();
  // With a head of 37 bytes and ".pdf", 255 - 37 - 4 leaves 214 bytes for the stem.
  const std::size_t room = kMaxFileNameBytes - head.size() - extension.size();
  std::string stem = cleaned.substr(0, dot == std::string::npos || extension.empty() ? cleaned.size() : dot);
  // The loop steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so a
  // character that does not fit whole is dropped whole.
  std::size_t cut = std::min(room, stem.size());
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return head + stem.substr(0, cut) + extension;
}

// Creates the folder with its parents; the folder itself becomes owner-only when this call
// made it (an existing folder keeps the rights its owner gave it).
void create_storage_dir(const fs::path& dir) {
  std::error_code ec;
  const bool created = fs::create_directories(dir, ec);
  if (!ec && created) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw core::DomainError::storage("Cannot create storage dir: " + ec.message());
}

void write_owner_only(const fs::path& path, std::string_view bytes) {
  // The mode 0600 counts only when open creates the file. O_CLOEXEC keeps the descriptor from
  // programs this process starts.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw core::DomainError::storage("Failed to write file: " + error_text(errno));
  // One write may take fewer bytes than offered, so the part taken is removed and the rest is
  // offered again.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal interrupted the call before anything was written: try the same bytes again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      throw core::DomainError::storage("Failed to write file: " + error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only on close, so the result counts as part of the
  // writing.
  if (::close(fd) != 0) throw core::DomainError::storage("Failed to write file: " + error_text(errno));
}

}  // namespace

StoredDocument store_document(const storage::SqliteStorage& storage, const std::string& company_id,
                              std::optional<std::int64_t> transaction_id, UploadedFile file) {
  if (file.bytes.size() > kMaxDocumentBytes) {
    // Shifting by 20 turns bytes into MiB: 67108864 >> 20 is 64. A file of exactly that size is
    // accepted.
    throw core::DomainError::validation("error.upload.too_large|max_mb=" + std::to_string(kMaxDocumentBytes >> 20));
  }
  if (!is_supported_document(file.bytes)) throw core::DomainError::validation("error.upload.unsupported_format");

  // The size is taken here, before the bytes may be moved into the row. The file's name and type
  // are moved out, so later steps use row.filename.
  NewDocument row{core::new_uuid(), company_id, transaction_id, std::move(file.filename), std::move(file.content_type),
                  static_cast<std::int64_t>(file.bytes.size()), {}, std::nullopt};
  if (storage::get_setting(storage, company_id, "document_storage", "database") == "filesystem") {
    const fs::path dir = storage::get_setting(storage, company_id, "document_storage_path", "./data/documents/");
    create_storage_dir(dir);
    const fs::path path = dir / stored_file_name(row.id, row.filename);
    write_owner_only(path, file.bytes);
    row.storage_path = path.string();
  } else {
    row.data = std::move(file.bytes);
  }
  insert_document(storage, row);
  return {row.id, row.filename, row.size_bytes};
}

DocumentBytes document_bytes(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& id) {
  std::optional<StoredContent> content = document_content(storage, company_id, id);
  if (!content) throw core::DomainError::not_found("Document", id);
  // The path decides, not whether data is empty: a row kept as a file holds an empty blob.
  if (!content->storage_path) return {std::move(content->filename), std::move(content->data)};
  try {
    return {std::move(content->filename), core::read_whole_file(*content->storage_path)};
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("Failed to read document file: " + e.code().message());
  }
}

void delete_document(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Read before the row is deleted, since the row is what holds the path.
  const std::optional<std::optional<std::string>> path = document_storage_path(storage, company_id, id);
  if (!path) throw core::DomainError::not_found("Document", id);
  if (*path && ::unlink(path->value().c_str()) != 0) {
    const int error = errno;
    log()->warn("Failed to delete document file {}: {}", path->value(), error_text(error));
  }
  delete_document_row(storage, company_id, id);
}

}  // namespace brevanto::documents
