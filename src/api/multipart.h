#pragma once
// multipart/form-data bodies, read into their parts in the order of the body.

#include <cstddef>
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

}  // namespace brevanto::api
