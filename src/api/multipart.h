#pragma once
// multipart/form-data bodies, read into their parts in the order of the body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"

namespace brevanto::api {

// More parts than this, or a part head longer than kMaxFormPartHead, make the body unreadable:
// the body limit alone would let a body of tiny parts cost many times its size.
inline constexpr std::size_t kMaxFormParts = 1000;
inline constexpr std::size_t kMaxFormPartHead = 8 * 1024;

// The media type is multipart/form-data (any case, parameters allowed).
bool is_multipart_form_data(std::string_view content_type);

// A part's content as UTF-8 text, decoded with the charset its Content-Type names (UTF-8 when
// it names none or one that is unknown); bytes that do not decode become U+FFFD.
std::string part_text(const FormPart& part);

// The parts of a body sent with this content type; nothing when the type names no boundary or
// the body is not complete and well formed: every part needs a Content-Disposition of
// form-data with a name, and the body ends with the closing delimiter.
std::optional<std::vector<FormPart>> parse_multipart(std::string_view content_type, std::string_view body);

// One part of a body received into a file: its head, and where its content lies in the file.
struct FilePart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The parts of a body received into a file, by the rules of parse_multipart, read piece by
// piece (a body of any size costs a small buffer). Throws std::system_error when the file
// cannot be read.
std::optional<std::vector<FilePart>> parse_multipart_file(std::string_view content_type, const BodyFile& body);

// The content of one such part; throws std::system_error when it cannot be read, or holds more
// than max_bytes ("File too large").
std::string read_file_part(const BodyFile& body, const FilePart& part, std::size_t max_bytes);

}  // namespace brevanto::api
