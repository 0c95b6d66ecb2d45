/*
 * Reads multipart/form-data bodies, from memory or from an upload's file, and decodes the text of
 * a part. One template, walk_parts, does the parsing over a source that offers window and find, so
 * both kinds of body follow the same rules. It reports each part's head with the offset and size
 * of its content: parse_multipart copies the content, while parse_multipart_file keeps only the
 * position for read_file_part to use later. Parts are reported before the rest of the body has
 * been checked, so both callers discard them when the walk fails.
 */
#include "api/multipart.h"

#include <fcntl.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "core/unicode.h"

namespace brevanto::api {

namespace {

// With the four bytes "\r\n--" in front, a delimiter is at most 204 bytes long.
constexpr std::size_t kMaxBoundary = 200;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first item of a header value (before any ";"), trimmed.
std::string_view first_item(std::string_view value) { return trim_blanks(value.substr(0, value.find(';'))); }

// A parameter of a header value ("form-data; name=\"a\"; filename=b"): a quoted value (with
// backslash escapes) or a token up to the next ";". Names compare without regard to case.
std::optional<std::string> parameter(std::string_view value, std::string_view wanted) {
  // At the top of the loop i stands on a ";" or is npos. In "form-data; name=\"a;b\"; filename=c",
  // the search for the next ";" resumes at the closing quote, so the name is "a;b" and filename is
  // still found.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past the ";"
    const std::size_t eq = value.find_first_of("=;", i);
    if (eq == std::string_view::npos || value[eq] == ';') {
      // A parameter without "=" is skipped, not treated as an error.
      i = eq;
      continue;
    }
    const std::string_view name = trim_blanks(value.substr(i, eq - i));
    std::size_t j = eq + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    std::string parsed;
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        // Stepping over the backslash keeps an escaped quote from ending the value: "a\"b" yields
        // a"b.
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        parsed.push_back(value[j]);
      }
      if (j == value.size()) return std::nullopt;  // unclosed quote
      i = value.find(';', j);
    } else {
      i = value.find(';', j);
      parsed = std::string(trim_blanks(value.substr(j, i == std::string_view::npos ? std::string_view::npos : i - j)));
    }
    // The first parameter of the name wins, and an empty value such as "filename=" is returned as
    // an empty string, not as absent.
    if (header_name_equals(name, wanted)) return parsed;
  }
  return std::nullopt;
}

// Reads the head lines of one part into it; false when the head is malformed or lacks a
// form-data disposition with a name.
bool read_part_head(std::string_view head, FormPart& part) {
  bool named = false;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // The last line has no line end, because the caller cuts the head before the blank line.
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const std::size_t colon = line.find(':');
    // One line without a colon refuses the whole head, while a well-formed header of another name
    // is ignored.
    if (colon == std::string_view::npos) return false;
    const std::string_view name = trim_blanks(line.substr(0, colon));
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (header_name_equals(name, "content-disposition")) {
      if (!header_name_equals(first_item(value), "form-data")) return false;
      auto field = parameter(value, "name");
      if (!field) return false;
      part.name = std::move(*field);
      part.filename = parameter(value, "filename").value_or("");
      named = true;
    } else if (header_name_equals(name, "content-type")) {
      part.content_type = std::string(value);
    }
  }
  return named;
}

}  // namespace

std::string part_text(const FormPart& part) {
  const std::string charset = core::ascii_lower(parameter(part.content_type, "charset").value_or(""));
  if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset.c_str(), &status),
                                                                       ucnv_close);
    if (U_SUCCESS(status) && converter) {
      const icu::UnicodeString text(part.content.data(), static_cast<int32_t>(part.content.size()), converter.get(),
                                    status);
      std::string utf8;
      if (U_SUCCESS(status)) return text.toUTF8String(utf8);
    }
  }
  // Reached for UTF-8, for a missing charset, and when ICU does not know the charset or fails to
  // convert.
  return core::sanitize_utf8(part.content);
}

bool is_multipart_form_data(std::string_view content_type) {
  return header_name_equals(first_item(content_type), "multipart/form-data");
}

namespace {

// A body in memory.
class MemorySource {
 public:
  explicit MemorySource(std::string_view body) : body_(body) {}
  std::uint64_t size() const { return body_.size(); }
  // Up to n bytes from pos.
  std::string_view window(std::uint64_t pos, std::size_t n) {
    // The test comes first because substr throws when pos lies beyond the end; a length that is
    // too long is simply cut.
    return pos >= body_.size() ? std::string_view{} : body_.substr(pos, n);
  }
  std::uint64_t find(std::string_view needle, std::uint64_t from) {
    return from > body_.size() ? npos : body_.find(needle, from);
  }
  static constexpr std::uint64_t npos = std::string_view::npos;

 private:
  std::string_view body_;
};

// A body in a file, read in pieces: a body of any size costs a small buffer.
class FileSource {
 public:
  explicit FileSource(const BodyFile& file) : size_(file.size()) {
    // Opens the file anew by its path, since the BodyFile's own descriptor may have been taken.
    // set_size must have been called before: its value, not the length on disk, bounds the reads.
    fd_ = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category());
  }
  ~FileSource() { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const { return size_; }
  // The view points into buffer_, so the next window or find call invalidates it. It is shorter
  // than n at the end of the body, or when the file holds less than its recorded size.
  std::string_view window(std::uint64_t pos, std::size_t n) {
    if (pos >= size_) return {};
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
    buffer_.resize(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, buffer_.data() + got, n - got, static_cast<off_t>(pos + got));
      // A read interrupted by a signal is repeated, and a short read continues at pos + got.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw std::system_error(errno, std::generic_category());
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    buffer_.resize(got);
    return buffer_;
  }
  std::uint64_t find(std::string_view needle, std::uint64_t from) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    // Pieces overlap by the needle's length, so a needle across two pieces is found.
    while (from < size_) {
      const std::string_view piece = window(from, kPiece + needle.size());
      const std::size_t at = piece.find(needle);
      if (at != std::string_view::npos) return from + at;
      // A piece shorter than asked for means the end was reached. With a 5-byte needle a full
      // piece is 1048581 bytes and the next starts at 1048576, so a needle at 1048575 still lies
      // whole in the first.
      if (piece.size() < kPiece + needle.size()) return npos;
      from += kPiece;
    }
    return npos;
  }
  static constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string buffer_;
};

// Walks the parts of a body; on_part gets each part's head and where its content lies.
template <class Source, class OnPart>
bool walk_parts(std::string_view content_type, Source& body, OnPart on_part) {
  const auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary) return false;
  const std::string delimiter = "\r\n--" + *boundary;
  const auto starts_with = [&](std::uint64_t pos, std::string_view text) {
    return body.window(pos, text.size()) == text;
  };
  // The first delimiter may open the body or follow a preamble; later ones follow a line end.
  std::uint64_t pos = 0;
  // For boundary "X" the delimiter is "\r\n--X", 5 bytes; at the very start of the body only "--X"
  // is expected, so pos becomes 3.
  if (starts_with(0, std::string_view(delimiter).substr(2))) {
    pos = delimiter.size() - 2;
  } else if (auto first = body.find(delimiter, 0); first != Source::npos) {
    pos = first + delimiter.size();
  } else {
    return false;
  }
  std::size_t parts = 0;
  while (true) {
    if (starts_with(pos, "--")) return true;  // the closing delimiter; the epilogue is ignored
    while (starts_with(pos, " ") || starts_with(pos, "\t")) ++pos;
    // The limit is tested only when another part begins, so exactly kMaxFormParts parts followed
    // by the closing delimiter pass. Other text running on after the boundary also ends the walk
    // here.
    if (!starts_with(pos, "\r\n") || parts == kMaxFormParts) return false;
    pos += 2;
    // The 4 extra bytes leave room for the blank line after a head of the full permitted length.
    const std::string_view window = body.window(pos, kMaxFormPartHead + 4);
    const std::size_t head_end = window.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    FormPart part;
    // Copies what it needs into part before body.find below, which for a file overwrites the
    // buffer behind window.
    if (!read_part_head(window.substr(0, head_end), part)) return false;
    const std::uint64_t content = pos + head_end + 4;
    // The line end before the boundary belongs to the delimiter, not to the content. A body cut
    // off before its next delimiter fails here.
    const std::uint64_t end = body.find(delimiter, content);
    if (end == Source::npos) return false;
    on_part(std::move(part), content, end - content);
    ++parts;
    pos = end + delimiter.size();
  }
}

}  // namespace

std::optional<std::vector<FormPart>> parse_multipart(std::string_view content_type, std::string_view body) {
  MemorySource source(body);
  std::vector<FormPart> parts;
  const bool whole = walk_parts(content_type, source, [&](FormPart part, std::uint64_t offset, std::uint64_t size) {
    part.content = std::string(body.substr(offset, size));
    parts.push_back(std::move(part));
  });
  if (!whole) return std::nullopt;
  return parts;
}

std::optional<std::vector<FilePart>> parse_multipart_file(std::string_view content_type, const BodyFile& body) {
  FileSource source(body);
  std::vector<FilePart> parts;
  const bool whole = walk_parts(content_type, source, [&](FormPart part, std::uint64_t offset, std::uint64_t size) {
    parts.push_back({std::move(part.name), std::move(part.filename), std::move(part.content_type), offset, size});
  });
  if (!whole) return std::nullopt;
  return parts;
}

std::string read_file_part(const BodyFile& body, const FilePart& part, std::size_t max_bytes) {
  // Checked before anything is read, so an oversized part costs no memory, and the size then fits
  // the cast to size_t.
  if (part.size > max_bytes) throw std::system_error(std::make_error_code(std::errc::file_too_large));
  FileSource source(body);
  std::string content(source.window(part.offset, static_cast<std::size_t>(part.size)));
  // window returns fewer bytes without an error when the file ends early, so a truncated part has
  // to be caught here.
  if (content.size() != part.size) throw std::system_error(std::make_error_code(std::errc::io_error));
  return content;
}

}  // namespace brevanto::api
