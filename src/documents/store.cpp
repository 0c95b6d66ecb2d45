/*
 * Holds the SQL of the documents table and turns its rows into the module's structs. Each function
 * takes a connection from the storage for its single statement and leaves any rule that spans
 * several statements to its caller. Whether the bytes come from the row or from a file is also
 * decided by the caller, from storage_path.
 */
#include "documents/store.h"

namespace brevanto::documents {
namespace {

using storage::Row;

// The data column is NOT NULL: a row kept as a file holds an empty blob there.
constexpr std::string_view kInsert =
    "INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, size_bytes, data, storage_path, "
    "uploaded_by, uploaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, datetime('now')))";

// ?2 is a flag: 0 switches the transaction filter off, 1 makes ?3 count. The data column is left
// out, so a listing does not load the files' bytes.
constexpr std::string_view kList =
    "SELECT id, transaction_id, filename, mime_type, size_bytes, uploaded_at FROM documents "
    "WHERE company_id = ?1 AND (?2 = 0 OR transaction_id = ?3) ORDER BY uploaded_at DESC";

constexpr std::string_view kContent =
    "SELECT filename, data, storage_path FROM documents WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kStoragePath = "SELECT storage_path FROM documents WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kDelete = "DELETE FROM documents WHERE id = ?1 AND company_id = ?2";

}  // namespace

void insert_document(const storage::SqliteStorage& storage, const NewDocument& row) {
  // The arguments follow ?1 to ?10. When uploaded_at is null, COALESCE takes datetime('now'),
  // which SQLite gives in UTC.
  storage::execute(*storage.acquire(), kInsert, row.id, row.company_id, row.transaction_id, row.filename,
                   row.mime_type, row.size_bytes, storage::Blob{row.data}, row.storage_path, row.uploaded_by,
                   row.uploaded_at);
}

std::vector<DocumentRow> list_documents(const storage::SqliteStorage& storage, const std::string& company_id,
                                        std::optional<std::int64_t> transaction_id) {
  std::vector<DocumentRow> rows;
  // For transaction 7 this binds 1 and 7; without one it binds 0 and 0, and the second 0 has no
  // effect.
  storage::query(
      *storage.acquire(), kList,
      [&](const Row& row) {
        rows.push_back({row.text("id"), row.opt_integer("transaction_id"), row.text("filename"), row.text("mime_type"),
                        row.integer("size_bytes"), row.text("uploaded_at")});
      },
      company_id, transaction_id.has_value(), transaction_id.value_or(0));
  return rows;
}

std::optional<StoredContent> document_content(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::string& id) {
  std::optional<StoredContent> found;
  storage::query(
      *storage.acquire(), kContent,
      [&](const Row& row) { found = StoredContent{row.text("filename"), row.text("data"), row.opt_text("storage_path")}; },
      id, company_id);
  return found;
}

std::optional<std::optional<std::string>> document_storage_path(const storage::SqliteStorage& storage,
                                                                const std::string& company_id, const std::string& id) {
  // Assigning the column's optional sets the outer one even when the column is null, so the outer
  // one stays empty only when no row matched.
  std::optional<std::optional<std::string>> found;
  storage::query(
      *storage.acquire(), kStoragePath, [&](const Row& row) { found = row.opt_text("storage_path"); }, id, company_id);
  return found;
}

// Does not report whether a row was there, and leaves the file alone; delete_document looks up the
// row and removes the file first.
void delete_document_row(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  storage::execute(*storage.acquire(), kDelete, id, company_id);
}

}  // namespace brevanto::documents
