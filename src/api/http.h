#pragma once
// The API's own view of one HTTP exchange. The router, the layers and the handlers see only
// these types; the transport (server.cpp) converts from and to the HTTP library.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::core {
class SpoolFile;
}

namespace brevanto::api {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// Header names compare without regard to ASCII case.
bool header_name_equals(std::string_view a, std::string_view b);
// The first value of a header, as received.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);
// Only tab and the bytes 0x20-0x7E: what the credential headers may hold.
bool is_visible_ascii(std::string_view text);
// The first value of a header when it is made of visible ASCII (empty allowed); a value with
// any other byte counts as absent.
std::optional<std::string_view> visible_header(const Headers& headers, std::string_view name);
void remove_headers(Headers& headers, std::string_view name);

// One part of a multipart/form-data body, in the order of the body.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// A body received into a file rather than memory (the routes that take large uploads,
// router.h): owner-only, in the system's temporary folder (body_file_folder) under the name
// "brevanto_upload_" + the server's process id + "_" + six random characters, and removed when
// the last holder lets go.
class BodyFile {
 public:
  // Creates the empty file, which keeps `reservation` (BodyPlan) while it lives. Throws
  // std::system_error.
  explicit BodyFile(std::shared_ptr<const void> reservation = {});
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  const std::string& path() const { return path_; }
  // The open descriptor, handed to whoever writes the body (who then closes it).
  int take_descriptor();
  std::uint64_t size() const { return size_; }
  void set_size(std::uint64_t size) { size_ = size; }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::shared_ptr<const void> reservation_;
};

// The system's temporary folder, where body files go.
std::string body_file_folder();
// Removes the body files in folder whose server process has ended (killed during an upload, it
// could not remove them); those of running servers stay (core::remove_abandoned_files, for
// start-up). Returns how many it removed.
std::size_t remove_abandoned_body_files(const std::string& folder);

// How the transport receives a request's body, judged from its head: at most `limit` bytes,
// in memory or into a BodyFile.
struct BodyPlan {
  // Not explicit: a limit alone is a plan for a body in memory.
  BodyPlan(std::uint64_t limit = 0, bool to_file = false) : limit(limit), to_file(to_file) {}
  std::uint64_t limit;
  bool to_file;
  // What the judgement reserved for the request (a route's turn), kept by its BodyFile.
  std::shared_ptr<const void> reservation;
  // The route was taking all the bodies it takes at once: none is read (Request::busy).
  bool busy = false;
};

struct Request {
  std::string method;  // upper case as sent: "GET", "POST", ...
  std::string path;    // raw, not percent-decoded, without the query; "/" when none
  std::string query;   // raw text after "?"; empty when there is none
  std::string peer_address;  // the connection's remote address ("127.0.0.1", "::1"); empty when unknown
  Headers headers;
  std::string body;                  // every body but multipart/form-data
  bool multipart = false;            // the body was multipart/form-data ...
  std::vector<FormPart> form_parts;  // ... read into its parts,
  bool form_unreadable = false;      // ... or not, being incomplete or ill-formed (the router answers 400)
  // The body was larger than the request's limit and was not read (the router answers 413,
  // or the handler of a route that takes large uploads).
  bool body_refused = false;
  // The limit it was judged against (a caller without credentials has a smaller one than the
  // route's); 0 when the server did not judge it.
  std::uint64_t body_limit = 0;
  // ... because its route was taking all the uploads it takes at once (FileUpload::turns).
  bool busy = false;
  // The body of a route that takes large uploads, as received; body and form_parts stay empty.
  std::shared_ptr<BodyFile> body_file;

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
  std::uint64_t body_size() const;
};

// Fills path and query from a request target ("/a/b?x=1").
void split_target(std::string_view target, Request& request);

// The mark of a file reply (Reply::written_as).
inline constexpr char kFileBody = 0;

struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  // A body too large to hold in memory (an export written as it was made), sent from its file
  // instead of `body`; the file goes when the reply has been sent.
  std::shared_ptr<core::SpoolFile> body_file;
  // What wrote the body, for the test build's check of the replies a route names (router.h):
  // the form of the JSON reply's type (json_reply in api/replies.h), &kFileBody for a file
  // (Reply::file); nothing for any other reply.
  const void* written_as = nullptr;

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  // Replaces every header of that name.
  void set_header(std::string_view name, std::string_view value);
  void set_header_if_absent(std::string_view name, std::string_view value);
  void add_header(std::string_view name, std::string_view value);

  static Reply empty(int status);                     // no body, no content type
  static Reply text(int status, std::string body);    // "text/plain; charset=utf-8"
  static Reply json(int status, std::string body);    // "application/json"
  // A file the route sends, its content in a spool file or in memory: the media type and the
  // Content-Disposition ("attachment" or "inline" with the name) as the caller made them.
  static Reply file(std::string_view content_type, std::string_view disposition, std::shared_ptr<core::SpoolFile> file);
  static Reply file(std::string_view content_type, std::string_view disposition, std::string content);
  static Reply created(std::string_view id);           // 200 json::Created: {"status":"created","id":"<id>"}
  static Reply id_created(std::string_view id);        // 200 json::IdCreated: {"id":"<id>","status":"created"}
};

// Thrown by the request readers when the framework refuses a request before the handler does
// its work (plain-text 400, 413, 415, 422); the router answers with the reply as it stands.
struct RequestRefused : std::exception {
  explicit RequestRefused(Reply r) : reply(std::move(r)) {}
  const char* what() const noexcept override { return "request refused"; }
  Reply reply;
};

// Percent-decoding of a path segment: "%XX" becomes the byte, "+" stays, a "%" without two
// hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace brevanto::api
