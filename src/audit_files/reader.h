#pragma once
// Reading an uploaded audit file. Every failure is DomainError::Import with an English
// sentence naming the offending value in single quotes. The XML is read without DTDs,
// external entities or network (formats/xml).

#include <string>
#include <string_view>

#include "audit_files/model.h"

namespace brevanto::audit_files {

// The namespace every XAF 3.2 file declares on its root.
inline constexpr std::string_view kXafNamespace = "http://www.auditfiles.nl/XAF/3.2";

// An XAF 3.2 document: valid UTF-8 that declares the XAF 3.2 namespace. Every document the
// format's schema accepts reads; what the books cannot hold is refused by name (a period number
// above 255, an account or journal type outside the format's codes).
AuditFileData read_xaf_32(std::string_view bytes);

// A CLAIR 2.x document, in UTF-8 or ISO-8859-1.
AuditFileData read_clair(std::string_view bytes);

// "<auditfileVersion>CLAIR" or "CLAIR2." within the first 2048 bytes (cut back to a character
// boundary).
bool is_clair_file(std::string_view text);

// ISO-8859-1: each byte is the code point of the same number.
std::string decode_latin1(std::string_view bytes);

// The upload read by the reader its start calls for: CLAIR when is_clair_file finds a marker
// in the leniently decoded first 2048 bytes, XAF 3.2 otherwise.
AuditFileData parse_audit_file(std::string_view bytes);

}  // namespace brevanto::audit_files
