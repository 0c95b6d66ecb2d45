/*
 * Answers an HTTP request by trying the API router first, then the documentation folder, then the
 * static front-end, and finally adds the outer headers to whichever reply came out. A URL path is
 * decoded and checked by relative_file before it is joined to a root folder, and serve_folder
 * reads the resulting file whole into the reply. The two root folders are chosen once, from the
 * environment or from what lies beside the executable, and an Application only reads them
 * afterwards.
 */
#include "api/static_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/unicode.h"

namespace brevanto::api {

namespace fs = std::filesystem;

namespace {

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are written in lower case and with their dot, because mime_type compares them with a
// lower-cased path extension, which includes the dot.
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html"},          {".htm", "text/html"},           {".css", "text/css"},
    {".js", "text/javascript"},      {".mjs", "text/javascript"},     {".json", "application/json"},
    {".map", "application/json"},    {".svg", "image/svg+xml"},       {".png", "image/png"},
    {".jpg", "image/jpeg"},          {".jpeg", "image/jpeg"},         {".gif", "image/gif"},
    {".webp", "image/webp"},         {".ico", "image/x-icon"},        {".woff", "font/woff"},
    {".woff2", "font/woff2"},        {".ttf", "font/ttf"},            {".txt", "text/plain"},
    {".md", "text/markdown"},        {".pdf", "application/pdf"},     {".xml", "application/xml"},
    {".wasm", "application/wasm"},   {".webmanifest", "application/manifest+json"},
};

std::string_view mime_type(const fs::path& file) {
  // Only the last extension counts, in either case: "LOGO.PNG" is image/png, while "a.tar.gz" is
  // looked up as ".gz", finds nothing and becomes application/octet-stream.
  const std::string extension = core::ascii_lower(file.extension().string());
  for (const MimeType& m : kMimeTypes) {
    if (m.extension == extension) return m.type;
  }
  return "application/octet-stream";
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (core::sanitize_utf8(text) != text) return std::nullopt;
  return text;
}

fs::path executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path folder(const char* variable, std::string_view beside_exe, std::string_view fallback) {
  if (auto value = env_text(variable)) return fs::path(*value);
  std::error_code ec;
  fs::path candidate = executable_dir() / beside_exe;
  // Without an executable folder the candidate would be a bare relative path and match a folder in
  // the working directory, so that case goes straight to the fallback.
  if (!executable_dir().empty() && fs::is_directory(candidate, ec)) return candidate;
  return fs::path(fallback);
}

// The request path as a relative file path, or nothing when it would leave the folder.
std::optional<fs::path> relative_file(std::string_view url_path) {
  // Decoding comes before the split, so "%2e%2e" is seen as ".." and "%2F" as a separator.
  // "/a/./b//c.css" gives "a/b/c.css", and "/" gives an empty path, which is not a refusal.
  const std::string decoded = percent_decode(url_path);
  fs::path relative;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // Refused even where the path would stay inside the folder, as in "a/../b".
    if (segment == "..") return std::nullopt;
    if (segment.find('\0') != std::string_view::npos) return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= fs::path(std::string(segment));
    // Needed to end the loop: npos + 1 is 0, so the last segment would be read again without end.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return relative;
}

void add_outer_headers(Reply& reply) {
  reply.set_header_if_absent("cache-control", "no-cache, no-store, must-revalidate");
  reply.set_header_if_absent("content-security-policy",
                             "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
                             "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; media-src 'self' blob:; "
                             "connect-src 'self'; frame-ancestors 'none'; base-uri 'self'; form-action 'self'");
  reply.set_header_if_absent("x-frame-options", "DENY");
  reply.set_header_if_absent("x-content-type-options", "nosniff");
  reply.set_header_if_absent("referrer-policy", "strict-origin-when-cross-origin");
  reply.set_header_if_absent("permissions-policy", "camera=(self), microphone=(), geolocation=(), payment=()");
}

}  // namespace

FrontEndFolders front_end_folders_from_env() {
  return FrontEndFolders{folder("STATIC_DIR", "static", "web/static"), folder("DOCS_DIR", "docs", "docs")};
}

Reply serve_folder(const fs::path& root, const Request& request, std::string_view url_path) {
  if (request.method != "GET" && request.method != "HEAD") {
    Reply reply = Reply::empty(405);
    reply.set_header("allow", "GET,HEAD");
    return reply;
  }
  // An empty folder setting serves nothing: as a relative path it would expose the working
  // directory, where the database file usually lies.
  auto relative = relative_file(url_path);
  if (!relative || root.empty()) return Reply::empty(404);
  fs::path file = root / *relative;
  std::error_code ec;
  // For "/" the joined path is the root itself, so it takes this branch too. The error_code forms
  // report a failed lookup as false instead of throwing.
  if (fs::is_directory(file, ec)) file /= "index.html";
  if (!fs::is_regular_file(file, ec)) return Reply::empty(404);
  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened also leaves content empty, so the stream's state, not the
  // text, separates it from a file that is really empty.
  if (!in.is_open() || in.bad()) return Reply::empty(500);
  Reply reply;
  reply.add_header("content-type", mime_type(file));
  reply.body = std::move(content);
  return reply;
}

Application::Application(Router api, FrontEndFolders folders) : api_(std::move(api)), folders_(std::move(folders)) {}

Reply Application::handle(Request& request) const {
  Reply reply;
  constexpr std::string_view kDocs = "/docs-raw";
  std::string_view path = request.path;
  if (auto api_reply = api_.handle(request)) {
    reply = std::move(*api_reply);
  } else if (path == kDocs || (path.starts_with(kDocs) && path[kDocs.size()] == '/')) {
    // "/docs-raw/a.md" is served as "/a.md", while "/docs-rawx" falls to the static folder because
    // a "/" must follow the prefix.
    reply = serve_folder(folders_.docs_dir, request, path.substr(kDocs.size()));
  } else {
    reply = serve_folder(folders_.static_dir, request, path);
    // Set before add_outer_headers, which fills in only absent headers; otherwise front-end files
    // would get its no-store value. Error replies from the static folder carry this header as
    // well.
    reply.set_header("cache-control", "public, max-age=300, must-revalidate");
  }
  add_outer_headers(reply);
  return reply;
}

BodyPlan Application::body_limit(const Request& head) const { return api_.body_plan(head).value_or(BodyPlan{}); }

}  // namespace brevanto::api
