/*
 * Provides the steps from which an export archive is put together: a temporary file, cleaned
 * names, entries and the closing directory. Entries come in two kinds. The required ones turn a
 * failure into a DomainError that ends the export, while a document's failure is logged and
 * answered with false, so the archive can go on without it. Each entry is begun, written and ended
 * in that order on one ZipStreamWriter, and finish_archive comes last.
 */
#include "exports/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "exports/log.h"
#include "formats/zip/stream_writer.h"

namespace brevanto::exports {
namespace {

constexpr std::string_view kDocumentBytes = "SELECT data FROM documents WHERE rowid = ?1";
// 256 KiB per read, so memory use does not grow with the document's size.
constexpr std::size_t kFileChunk = 256 * 1024;

// Owns one file descriptor and closes it on every way out. Copying is forbidden because two owners
// would close the same number twice. A failed open leaves -1, which callers must test through
// get().
class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void throw_zip(const char* prefix, const formats::zip::ZipFailure& failure) {
  throw core::DomainError::storage(prefix + failure.message);
}

// Copies the whole file into the open entry; throws std::system_error when it cannot be read
// (or written on).
void copy_file(int fd, formats::zip::ZipStreamWriter& zip, std::int64_t& bytes) {
  std::string buffer(kFileChunk, '\0');
  for (;;) {
    // A read may return less than the buffer holds, so only the first n bytes are passed on; 0
    // means the end of the file.
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the call before any data was read, so the read is simply repeated. This
    // test has to precede the general error test.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) return;
    zip.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    bytes += n;
  }
}

}  // namespace

std::shared_ptr<core::SpoolFile> new_export_file(const storage::SqliteStorage& storage) {
  std::filesystem::path folder = std::filesystem::path(storage.path()).parent_path();
  // A database path without a folder, such as "books.db", has an empty parent; "." then means the
  // working directory.
  if (folder.empty()) folder = ".";
  try {
    return std::make_shared<core::SpoolFile>(folder);
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("export file: " + e.code().message());
  }
}

void finish_export_file(core::SpoolFile& file) {
  try {
    file.flush();
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("export file: " + e.code().message());
  }
}

std::string sanitize_export_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '/' || c == '\\') {
      // The dot test looks at the output, not the input: "../a/b.pdf" becomes ".__a_b.pdf", and
      // "..." becomes "._.", because the third dot follows an underscore.
      out.push_back('_');
    } else if (c == '.' && !out.empty() && out.back() == '.') {
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string attachment_disposition(std::string_view file_name) {
  std::string clean;
  for (char c : file_name) {
    // Plain char may be signed, and then bytes from 0x80 up would compare as below 0x20 and be
    // dropped; the cast keeps UTF-8 names whole.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '/' || c == '\\') continue;
    clean.push_back(c);
  }
  return "attachment; filename=\"" + clean + "\"";
}

void begin_required_entry(formats::zip::ZipStreamWriter& zip, std::string_view name) {
  if (auto failure = zip.begin(name)) throw_zip("zip: ", *failure);
}

void end_required_entry(formats::zip::ZipStreamWriter& zip) {
  if (auto failure = zip.end()) throw_zip("zip write: ", *failure);
}

void write_required_entry(formats::zip::ZipStreamWriter& zip, std::string_view name,
                          const std::function<void(core::ByteSink&)>& write) {
  begin_required_entry(zip, name);
  try {
    // The writer itself is the sink, so what the callback writes lands directly in the open entry.
    // When it throws, the entry is left open, and the archive must be given up.
    write(zip);
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("zip write: " + e.code().message());
  }
  end_required_entry(zip);
}

void add_required_entry(formats::zip::ZipStreamWriter& zip, std::string_view name, std::string_view bytes) {
  write_required_entry(zip, name, [&](core::ByteSink& entry) { entry.write(bytes); });
}

void finish_archive(formats::zip::ZipStreamWriter& zip) {
  if (auto failure = zip.finish()) throw_zip("zip finish: ", *failure);
}

bool document_readable(const DocumentSource& doc) {
  // Without a path the bytes are in the database row, which is not looked at here.
  if (!doc.storage_path) return true;
  const Fd file(*doc.storage_path);
  // errno is saved at once, before another call can change it. The descriptor is only for testing
  // and is closed on return; add_document_entry opens the file again.
  int error = file.get() < 0 ? errno : 0;
  struct stat st {};
  if (error == 0 && ::fstat(file.get(), &st) != 0) error = errno;
  if (error == 0 && S_ISDIR(st.st_mode)) error = EISDIR;  // opens, but reads nothing
  if (error == 0) return true;
  log()->warn("Document {} left out of the export: its file cannot be read: {}", doc.id,
              std::generic_category().message(error));
  return false;
}

bool add_document_entry(formats::zip::ZipStreamWriter& zip, storage::Connection& conn, const DocumentSource& doc,
                        const std::string& name, std::int64_t& bytes_written) {
  // Opened before the entry is begun, so a file that has vanished since the check leaves no trace
  // in the archive.
  std::optional<Fd> file;
  if (doc.storage_path) {
    file.emplace(*doc.storage_path);
    if (file->get() < 0) {
      log()->warn("Document {} left out of the export: its file cannot be read: {}", doc.id,
                  std::generic_category().message(errno));
      return false;
    }
  }
  if (auto failure = zip.begin(name)) {
    log()->warn("Document {} left out of the export: {}", doc.id, failure->message);
    return false;
  }
  std::int64_t bytes = 0;
  try {
    if (file) {
      copy_file(file->get(), zip, bytes);
    } else {
      storage::query(
          conn, kDocumentBytes,
          [&](const storage::Row& row) {
            // NULL writes nothing, and the document becomes an empty entry rather than a failure.
            if (row.type_at(0) == storage::ColumnType::Null) return;
            const std::string_view data = row.view_at(0);
            zip.write(data);
            bytes += static_cast<std::int64_t>(data.size());
          },
          doc.rowid);
    }
  } catch (const std::exception& e) {
    // Part of the content may already be written, so the entry is withdrawn before the next one is
    // begun.
    zip.abandon();
    log()->warn("Document {} left out of the export: its content cannot be copied: {}", doc.id, e.what());
    return false;
  }
  if (auto failure = zip.end()) {
    log()->warn("Document {} left out of the export: {}", doc.id, failure->message);
    return false;
  }
  // Added only after the entry has ended well, so failed documents do not count in the caller's
  // running total.
  bytes_written += bytes;
  return true;
}

std::string left_out_lines(const std::vector<LeftOut>& left_out) {
  if (left_out.empty()) return {};
  // The leading line feed sets the list apart from the README text it is appended to.
  std::string out = "\nNiet opgenomen documenten (bestand niet leesbaar):\n";
  for (const LeftOut& doc : left_out) {
    std::string line = "- " + doc.id + "  " + doc.filename;
    // Cleans the id and the file name together: id "7" with a line feed inside "a b.pdf" still
    // gives the one line "- 7  a b.pdf".
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';  // one line per document
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace brevanto::exports
