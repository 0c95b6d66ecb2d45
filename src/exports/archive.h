#pragma once
// What the two export archives share: the cleaning of names, the entries that must go in
// (a failure ends the export) and the stored document files that may be left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::formats::zip {
class ZipWriter;
}

namespace brevanto::exports {

// A stored name as one entry name under "documents/": every "/" and "\" becomes "_", and a dot
// right after a dot becomes "_", so the name is one plain path segment that never climbs out of
// its folder. Nothing else changes; nothing is shortened.
std::string sanitize_export_file_name(std::string_view name);

// The Content-Disposition value of a download: the name in double quotes, with quotes,
// control characters (CR and LF among them) and path separators left out.
std::string attachment_disposition(std::string_view file_name);

// Adds an entry the archive cannot do without. Throws DomainError::storage "zip: ..." when the
// entry cannot be started, "zip write: ..." when its content or stamps cannot be set.
void add_required_entry(formats::zip::ZipWriter& zip, std::string_view name, std::string bytes);
// The finished archive; DomainError::storage "zip finish: ..." when the directory fails.
std::string finish_archive(formats::zip::ZipWriter& zip);

// A document row as the archives read it.
struct DocumentSource {
  std::string id;
  std::int64_t transaction_id = 0;
  std::string filename;
  std::string data;                         // the row's bytes (empty when NULL)
  std::optional<std::string> storage_path;  // the file that holds the bytes instead
};

// The bytes of a document: its file when the row names one, else the row's bytes. Nothing when
// the file cannot be read; that is logged as a warning with the document's id.
std::optional<std::string> document_content(const DocumentSource& doc);

// A document that did not reach an archive.
struct LeftOut {
  std::string id;
  std::string filename;
};

// The README lines that name the documents left out (none when none was).
std::string left_out_lines(const std::vector<LeftOut>& left_out);

}  // namespace brevanto::exports
