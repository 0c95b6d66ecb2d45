// multipart/form-data bodies, in memory and received into a file: the first line of the input
// is the Content-Type, the rest the body. Both readers must find the same parts.

#include <unistd.h>

#include "api/http.h"
#include "api/multipart.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/check.h"

using namespace brevanto;

namespace {

// Takes the descriptor from the file, closes it after the last byte and only then records the
// size. A write may take less than asked: if 6 of 10 bytes go in, the next pass writes 4 from
// offset 6. An empty body skips the loop and records size 0.
void write_body(api::BodyFile& file, std::string_view body) {
  const int fd = file.take_descriptor();
  for (std::size_t written = 0; written < body.size();) {
    const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    fuzz::require(n > 0, "the body file takes the body");
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  file.set_size(body.size());
}

}  // namespace

BREVANTO_FUZZ_TARGET(multipart) {
  const std::size_t end = input.find('\n');
  // Without a line feed there is no content type to split off, so the input is dropped.
  if (end == std::string_view::npos) return;
  const std::string_view content_type = input.substr(0, end);
  const std::string_view body = input.substr(end + 1);
  api::is_multipart_form_data(content_type);
  const auto parts = api::parse_multipart(content_type, body);
  if (parts) {
    for (const api::FormPart& part : *parts) api::part_text(part);
  }
  api::BodyFile file;
  write_body(file, body);
  const auto file_parts = api::parse_multipart_file(content_type, file);
  // Agreement on refusal comes first: after it, checking parts alone is enough to dereference both
  // results.
  fuzz::require(parts.has_value() == file_parts.has_value(), "a body reads alike in memory and from a file");
  if (!parts) return;
  // Equal counts are needed before the loop, which indexes both lists by the same i.
  fuzz::require(parts->size() == file_parts->size(), "as many parts in memory as in the file");
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const api::FormPart& in_memory = (*parts)[i];
    const api::FilePart& in_file = (*file_parts)[i];
    fuzz::require(in_memory.name == in_file.name && in_memory.filename == in_file.filename &&
                      in_memory.content_type == in_file.content_type &&
                      api::read_file_part(file, in_file, body.size()) == in_memory.content,
                  "part " + std::to_string(i) + " reads alike in memory and from the file");
  }
}
