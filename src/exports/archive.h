#pragma once
// What the two export archives share: the cleaning of names, the temporary file an archive is
// written into, the entries that must go in (a failure ends the export) and the stored
// document files, which are copied into their entries piece by piece and may be left out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/spool_file.h"
#include "storage/sqlite_storage.h"

namespace brevanto::formats::zip {
class ZipStreamWriter;
}

namespace brevanto::exports {

// A finished archive in its temporary file, and the name it is downloaded under.
struct ExportArchive {
  std::string file_name;
  std::shared_ptr<core::SpoolFile> archive;
};

// An empty temporary file beside the database, where there is room for the books' size.
std::shared_ptr<core::SpoolFile> new_export_file(const storage::SqliteStorage& storage);
// Writes out what the file still holds back, so the disk refuses it here rather than when the
// reply is sent; DomainError::storage "export file: ..." when it does.
void finish_export_file(core::SpoolFile& file);

// A stored name as one entry name under "documents/": every "/" and "\" becomes "_", and a dot
// right after a dot becomes "_", so the name is one plain path segment that never climbs out of
// its folder. Nothing else changes; nothing is shortened.
std::string sanitize_export_file_name(std::string_view name);

// The Content-Disposition value of a download: the name in double quotes, with quotes,
// control characters (CR and LF among them) and path separators left out.
std::string attachment_disposition(std::string_view file_name);

// Entries the archive cannot do without. begin_required_entry throws DomainError::storage
// "zip: ..." when the entry cannot be started; end_required_entry "zip write: ..." when its
// content could not be written; add_required_entry does both around the bytes.
void begin_required_entry(formats::zip::ZipStreamWriter& zip, std::string_view name);
void end_required_entry(formats::zip::ZipStreamWriter& zip);
void add_required_entry(formats::zip::ZipStreamWriter& zip, std::string_view name, std::string_view bytes);
// The entry with the content that write streams into it; a write the file refuses becomes
// DomainError::storage "zip write: ...", and write's own DomainError passes through.
void write_required_entry(formats::zip::ZipStreamWriter& zip, std::string_view name,
                          const std::function<void(core::ByteSink&)>& write);
// Writes the directory; DomainError::storage "zip finish: ..." when that fails.
void finish_archive(formats::zip::ZipStreamWriter& zip);

// A document row as the archives read it: its bytes are fetched only when its entry is written.
struct DocumentSource {
  std::int64_t rowid = 0;
  std::string id;
  std::int64_t transaction_id = 0;
  std::string filename;
  std::optional<std::string> storage_path;  // the file that holds the bytes instead of the row
};

// True when the document's bytes can be read: its file opens, or it has none. A file that
// cannot be read is logged as a warning with the document's id.
bool document_readable(const DocumentSource& doc);

// Writes the document as the entry name: its file piece by piece, else the row's bytes (none
// when NULL). False, with nothing left of the entry, when the entry cannot be started or its
// content not read or written; that is logged as a warning with the document's id.
bool add_document_entry(formats::zip::ZipStreamWriter& zip, storage::Connection& conn, const DocumentSource& doc,
                        const std::string& name, std::int64_t& bytes_written);

// A document that did not reach an archive.
struct LeftOut {
  std::string id;
  std::string filename;
};

// The README lines that name the documents left out (none when none was).
std::string left_out_lines(const std::vector<LeftOut>& left_out);

}  // namespace brevanto::exports
