#pragma once
// Documents a client sends to the accountant through the portal: each file becomes one
// pending message of the receipt inbox in the folder "CLIENT" (source "client_upload") with the
// file as its one attachment.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::client_portal {

// A file passes at exactly this size: a scan as large as a bank statement may be.
inline constexpr std::size_t kMaxUploadBytes = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxUploadFiles = 20;

struct ClientFile {
  std::string filename;      // empty: "upload.bin"
  std::string content_type;  // empty: "application/octet-stream"
  std::string content;
};

struct UploadedFile {
  std::int64_t message_id = 0;
  std::string filename;
  std::int64_t bytes = 0;
};

// Stores the non-empty files in their order, with the subject "Klant-upload: " and the file
// name, the sender as given, all in one database transaction. Everything is checked before
// anything is stored, so a refused request leaves the inbox as it was. Throws Validation
// "error.client.too_many_files" for more than kMaxUploadFiles files (empty ones included),
// "error.client.upload_too_large" for a file above kMaxUploadBytes, "error.client.no_files"
// when no file holds a byte; Storage when the database fails.
std::vector<UploadedFile> store_client_upload(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::string& sender, const std::vector<ClientFile>& files);

}  // namespace brevanto::client_portal
