/*
 * Implements the data side of one HTTP exchange: finding and changing headers, splitting a request
 * target, owning an upload's temporary file and building replies. Header lookup and removal both
 * go through header_name_equals, so "Content-Type" and "content-type" name the same header. The
 * Reply factories start from a fresh value, and those for files and created ids also set
 * written_as. A BodyFile ties its file to its own lifetime, while the open descriptor can be
 * handed out earlier.
 */
#include "api/http.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/owned_files.h"
#include "json/shared_replies.h"
#include "json/writer.h"

namespace brevanto::api {

namespace {

// Plain ASCII arithmetic, so the process locale has no say in which header names match.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Creation and start-up removal share this prefix; if they differed, left-over files would not be
// found.
constexpr std::string_view kBodyFilePrefix = "brevanto_upload_";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The view points into headers, so it is valid only until that list or the value changes.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (header_name_equals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

// Only the first header of the name is judged: if its value has another byte, a later acceptable
// one is not tried.
std::optional<std::string_view> visible_header(const Headers& headers, std::string_view name) {
  auto value = find_header(headers, name);
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  return value;
}

void remove_headers(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return header_name_equals(h.name, name); });
}

BodyFile::BodyFile(std::shared_ptr<const void> reservation) : reservation_(std::move(reservation)) {
  // The process id in the name tells a later start whose file it is.
  std::string name =
      (std::filesystem::path(body_file_folder()) / (core::owned_name_prefix(kBodyFilePrefix) + "XXXXXX")).string();
  // mkostemp replaces the X characters inside name itself, so path_ can take the name only
  // afterwards. When it fails, the constructor throws and the destructor does not run, so there is
  // nothing to close or unlink.
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category());
  path_ = std::move(name);
}

BodyFile::~BodyFile() {
  // After take_descriptor fd_ is -1, and closing is the taker's duty. Members are destroyed after
  // this body, so the reservation is let go only once the file has been unlinked.
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

int BodyFile::take_descriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string body_file_folder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : folder.string();
}

std::size_t remove_abandoned_body_files(const std::string& folder) {
  return core::remove_abandoned_files(folder, {kBodyFilePrefix});
}

// Counts content bytes only, not part names or heads. A body file counts with the size given to
// set_size, which is 0 until then.
std::uint64_t Request::body_size() const {
  std::uint64_t size = body.size();
  for (const FormPart& part : form_parts) size += part.content.size();
  if (body_file) size += body_file->size();
  return size;
}

void split_target(std::string_view target, Request& request) {
  auto q = target.find('?');
  // Only the first "?" splits: "/a?b?c" gives path "/a" and query "b?c", while "?x=1" gives "/"
  // and "x=1".
  std::string_view path = target.substr(0, q);
  request.path = path.empty() ? std::string("/") : std::string(path);
  // Without a "?", q + 1 would wrap to 0 and copy the whole target into the query, hence the test.
  request.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

void Reply::set_header(std::string_view name, std::string_view value) {
  remove_headers(headers, name);
  add_header(name, value);
}

void Reply::set_header_if_absent(std::string_view name, std::string_view value) {
  // A header with an empty value counts as present and is kept.
  if (!has_header(name)) add_header(name, value);
}

void Reply::add_header(std::string_view name, std::string_view value) {
  headers.push_back(Header{std::string(name), std::string(value)});
}

Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.add_header("content-type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Reply Reply::created(std::string_view id) {
  Reply r = json(200, json::to_json(json::Created{std::string(id)}));
  r.written_as = &json::type_doc<json::Created>();
  return r;
}

Reply Reply::id_created(std::string_view id) {
  Reply r = json(200, json::to_json(json::IdCreated{std::string(id)}));
  r.written_as = &json::type_doc<json::IdCreated>();
  return r;
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.add_header("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

Reply Reply::file(std::string_view content_type, std::string_view disposition, std::shared_ptr<core::SpoolFile> file) {
  Reply r;
  r.status = 200;
  r.set_header("Content-Type", content_type);
  r.set_header("Content-Disposition", disposition);
  r.body_file = std::move(file);
  // The address is the mark, not the value; an inline constexpr variable has one address in the
  // whole program.
  r.written_as = &kFileBody;
  return r;
}

Reply Reply::file(std::string_view content_type, std::string_view disposition, std::string content) {
  Reply r;
  r.status = 200;
  r.set_header("Content-Type", content_type);
  r.set_header("Content-Disposition", disposition);
  r.body = std::move(content);
  r.written_as = &kFileBody;
  return r;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, the byte "/". Decoding is a single pass, so "%2541"
        // becomes "%41" and not "A".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace brevanto::api
