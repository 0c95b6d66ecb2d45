#pragma once
// Reading an uploaded audit file. Every failure is DomainError::Import with an English
// sentence naming the offending value in single quotes. The XML is read without DTDs,
// external entities or network (formats/xml).
//
// A file is read from a source of its bytes, its transactions handed to a visitor one at a
// time and not kept, so that a year of a large business costs the memory of its master data:
//
//   const AuditFileData file = read_audit_file(upload, [&](const AuditTransaction& t) { ... });

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "audit_files/model.h"
#include "core/byte_source.h"

namespace brevanto::audit_files {

// The namespace every XAF 3.2 file declares on its root.
inline constexpr std::string_view kXafNamespace = "http://www.auditfiles.nl/XAF/3.2";

// A CLAIR file is read whole into memory; a larger one is refused. The format is an old one
// whose files are small; a year of a large business comes as XAF 3.2.
inline constexpr std::size_t kMaxClairBytes = 64 * 1024 * 1024;

// Each transaction as it is read: journal after journal, in file order. The opening balance
// that a file gives apart from its journals is no transaction here (AuditFileData).
using FileTransactionVisitor = std::function<void(const AuditTransaction&)>;

// An XAF 3.2 document: valid UTF-8 that declares the XAF 3.2 namespace. Every document the
// format's schema accepts reads; what the books cannot hold is refused by name (a period number
// above 255, an account or journal type outside the format's codes). The bytes are gone over
// a few times (checked, measured, parsed) and never held whole; each list item is checked and
// converted as it is read, so the first fault in the file's order is the one reported (a
// document that is not well-formed XML is reported where the parser meets the fault).
AuditFileData read_xaf_32(const core::ByteSource& source, const FileTransactionVisitor& visit);
// The same for a document in memory, its transactions kept in the result.
AuditFileData read_xaf_32(std::string_view bytes);

// A CLAIR 2.x document, in UTF-8 or ISO-8859-1, its transactions kept in the result.
AuditFileData read_clair(std::string_view bytes);

// "<auditfileVersion>CLAIR" or "CLAIR2." within the first 2048 bytes (cut back to a character
// boundary).
bool is_clair_file(std::string_view text);

// ISO-8859-1: each byte is the code point of the same number.
std::string decode_latin1(std::string_view bytes);

// The upload read by the reader its start calls for: CLAIR when is_clair_file finds a marker
// in the leniently decoded first 2048 bytes (read whole, at most kMaxClairBytes: Import "CLAIR
// file larger than 64 MiB"), XAF 3.2 otherwise. A source that cannot be read gives Import
// "Failed to read file: " and the reason.
AuditFileData read_audit_file(const core::ByteSource& source, const FileTransactionVisitor& visit);
// The same for a file in memory, its transactions kept in the result.
AuditFileData parse_audit_file(std::string_view bytes);

}  // namespace brevanto::audit_files
