#pragma once
// The documents table: one row per stored document, its bytes in the row (database mode) or
// in the file its storage_path names (filesystem mode). Every statement is scoped by company.
// A failing statement throws DomainError::storage with the database's message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::documents {

struct DocumentRow {
  std::string id;
  std::optional<std::int64_t> transaction_id;
  std::string filename;  // as the client sent it
  std::string mime_type;  // as the client declared it
  std::int64_t size_bytes = 0;
  std::string uploaded_at;
};

struct NewDocument {
  std::string id;
  std::string company_id;
  std::optional<std::int64_t> transaction_id;
  std::string filename;
  std::string mime_type;
  std::int64_t size_bytes = 0;
  std::string data;                         // empty in filesystem mode
  std::optional<std::string> storage_path;  // set in filesystem mode
  std::optional<std::string> uploaded_by = std::nullopt;
  std::optional<std::string> uploaded_at = std::nullopt;  // "YYYY-MM-DD HH:MM:SS"; absent: now
};

void insert_document(const storage::SqliteStorage& storage, const NewDocument& row);

// The company's documents, of one transaction when given, newest upload first.
std::vector<DocumentRow> list_documents(const storage::SqliteStorage& storage, const std::string& company_id,
                                        std::optional<std::int64_t> transaction_id);

struct StoredContent {
  std::string filename;
  std::string data;
  std::optional<std::string> storage_path;
};
std::optional<StoredContent> document_content(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::string& id);

// Nothing when the company has no document of that id; else its storage path (none in
// database mode).
std::optional<std::optional<std::string>> document_storage_path(const storage::SqliteStorage& storage,
                                                                const std::string& company_id, const std::string& id);
void delete_document_row(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::documents
