/*
 * Recognises documents by their leading bytes and cleans names for downloads. Acceptance and the
 * served content type both rest on signature_type, so the two cannot drift apart. The name
 * cleaning is separate and works on decoded characters, not bytes.
 */
#include "documents/file_type.h"

#include <array>

#include "core/unicode.h"

namespace brevanto::documents {
namespace {

struct Signature {
  std::string_view bytes;
  std::string_view content_type;
};

using namespace std::string_view_literals;

// The sv suffix keeps each literal's full length: the TIFF marks contain a zero byte, where a
// conversion from a char pointer would stop.
constexpr std::array<Signature, 7> kSignatures = {{
    {"%PDF-"sv, "application/pdf"},
    {"\xFF\xD8\xFF"sv, "image/jpeg"},
    {"\x89PNG\r\n\x1A\n"sv, "image/png"},
    {"GIF87a"sv, "image/gif"},
    {"GIF89a"sv, "image/gif"},
    {"II*\0"sv, "image/tiff"},
    {"MM\0*"sv, "image/tiff"},
}};

bool is_webp(std::string_view bytes) { return bytes.starts_with("RIFF") && bytes.substr(8).starts_with("WEBP"); }

// The matching type, or empty.
std::string_view signature_type(std::string_view bytes) {
  // The JPEG signature is only three bytes long, so without this check a three-byte file could
  // pass.
  if (bytes.size() < 4) return {};
  if (bytes.size() >= 12 && is_webp(bytes)) return "image/webp";
  for (const Signature& s : kSignatures) {
    if (bytes.starts_with(s.bytes)) return s.content_type;
  }
  return {};
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_supported_document(std::string_view bytes) { return !signature_type(bytes).empty(); }

std::string_view content_type_of(std::string_view bytes) {
  const std::string_view type = signature_type(bytes);
  return type.empty() ? "application/octet-stream" : type;
}

// A type added to kSignatures must be added here as well.
std::vector<std::string_view> download_content_types() {
  return {"application/pdf", "image/jpeg", "image/png", "image/gif", "image/webp", "image/tiff",
          "application/octet-stream"};
}

std::string sanitize_filename(std::string_view name) {
  std::string out;
  std::size_t kept = 0;
  bool only_spaces = true;
  for (const char32_t c : core::decode_utf8(name)) {
    // Skipped before the count, so control characters use up none of the 120.
    if (is_control(c)) continue;
    if (kept == 120) break;
    const bool keep = core::is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_';
    core::append_utf8(out, keep ? c : U'_');
    only_spaces = only_spaces && c == U' ';
    ++kept;
  }
  // An empty result also leaves only_spaces true and becomes "document".
  return only_spaces ? "document" : out;
}

}  // namespace brevanto::documents
