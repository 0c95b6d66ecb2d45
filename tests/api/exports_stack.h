#pragma once
// The exports group behind every layer (the XAF stack: acme's small year 2025), stored
// documents of acme's bookings, and the archives read back (support/zip_reader.h): names in
// order, contents, method, mode and the DOS stamps of the central directory.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/store.h"
#include "support/zip_reader.h"
#include "xaf_stack.h"

namespace brevanto::testing {

inline std::vector<std::string> names_of(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const ZipEntry& e : entries) names.push_back(e.name);
  return names;
}

// The entry points into entries, so they have to outlive it: a temporary is refused.
inline const ZipEntry* find_entry(const std::vector<ZipEntry>& entries, const std::string& name) {
  for (const ZipEntry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}
const ZipEntry* find_entry(std::vector<ZipEntry>&& entries, const std::string& name) = delete;

// Every entry deflated, a regular file of mode 100644 stamped 1980-01-01 00:00 (date word
// 0x0021, time 0, as the central directory holds them), no folder entries, and no name that
// starts with "/" or climbs with "..".
inline void expect_archive_form(const std::string& bytes, const std::vector<ZipEntry>& entries) {
  for (const ZipEntry& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.mode, 0100644u) << e.name;
    EXPECT_FALSE(e.name.ends_with("/")) << e.name;
    EXPECT_FALSE(e.name.starts_with("/")) << e.name;
    EXPECT_EQ(e.name.find(".."), std::string::npos) << e.name;
  }
  auto word = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  std::size_t stamps = 0;
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    EXPECT_EQ(word(at + 14), 0x0021u);  // date
    EXPECT_EQ(word(at + 12), 0u);       // time
    ++stamps;
  }
  EXPECT_EQ(stamps, entries.size());
}

class ExportsStack : public XafStack {
 protected:
  // A document of acme stored in its row (or, with a path, in that file).
  void document(const std::string& id, std::optional<std::int64_t> transaction, const std::string& filename,
                const std::string& data, std::optional<std::string> path = std::nullopt,
                const std::string& uploaded_at = "2025-02-01 10:00:00") const {
    documents::NewDocument row;
    row.id = id;
    row.company_id = "acme";
    row.transaction_id = transaction;
    row.filename = filename;
    row.mime_type = "application/pdf";
    row.size_bytes = static_cast<std::int64_t>(data.size());
    row.data = path ? std::string() : data;
    row.storage_path = std::move(path);
    row.uploaded_at = uploaded_at;
    documents::insert_document(db.storage, row);
  }

  // A file in the test's folder holding the bytes; its path.
  std::string stored_file(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = db.dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The posted sale of acme's year (January, journal V).
  std::int64_t sale_id() const {
    return count("SELECT MIN(id) FROM transactions WHERE company_id = 'acme' AND journal_id = 'V' AND is_posted = 1");
  }
};

}  // namespace brevanto::testing
