/*
 * Builds an archive in a growing memory buffer through libzip. The constructor opens the archive
 * on the buffer, add() registers entries whose bytes stay in contents_, and finish() closes the
 * archive, which is when libzip deflates them, then copies the buffer out. A null archive_ marks
 * the writer as finished and makes later calls fail.
 */
#include "formats/zip/writer.h"

#include <zip.h>

#include <stdexcept>

#include "formats/zip/entry_stamp.h"

namespace brevanto::formats::zip {
namespace {

std::string source_error(zip_source_t* source) { return zip_error_strerror(zip_source_error(source)); }

}  // namespace

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  target_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (target_ != nullptr) {
    zip_source_keep(target_);  // the bytes are read from it after the archive is closed
    archive_ = zip_open_from_source(target_, ZIP_TRUNCATE, &error);
  }
  if (archive_ == nullptr) {
    // Copied before zip_error_fini, which releases the text that the error owns.
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (target_ != nullptr) zip_source_free(target_);
    throw std::runtime_error("zip: " + message);
  }
  zip_error_fini(&error);
}

ZipWriter::~ZipWriter() {
  // An unfinished archive is dropped without being written. contents_ is destroyed only after this
  // body, so the bytes the sources point to are still there.
  if (archive_ != nullptr) zip_discard(archive_);
  zip_source_free(target_);
}

std::optional<ZipFailure> ZipWriter::add(std::string_view name, std::string bytes) {
  if (archive_ == nullptr) return ZipFailure{ZipFailure::Step::Entry, "archive already finished"};
  // The source takes a pointer, not a copy, so the string must stay where it is. Adding at the end
  // of a deque leaves the other elements in place; a vector would move short strings along with
  // their inline characters.
  const std::string& content = contents_.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(archive_, content.data(), content.size(), 0);
  if (source == nullptr) {
    contents_.pop_back();
    return ZipFailure{ZipFailure::Step::Entry, zip_strerror(archive_)};
  }
  const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive owns the source only once zip_file_add succeeds, so it is freed here, before the
    // bytes it points to.
    zip_source_free(source);
    contents_.pop_back();
    return ZipFailure{ZipFailure::Step::Entry, zip_strerror(archive_)};
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  // The upper 16 bits of the external attributes carry the Unix mode, hence the shift.
  if (zip_set_file_compression(archive_, entry, ZIP_CM_DEFLATE, kCompressionLevel) != 0 ||
      zip_file_set_dostime(archive_, entry, 0, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(archive_, entry, 0, ZIP_OPSYS_UNIX, kRegularFileMode << 16) != 0) {
    ZipFailure failure{ZipFailure::Step::Write, zip_strerror(archive_)};
    zip_delete(archive_, entry);
    return failure;
  }
  return std::nullopt;
}

std::variant<std::string, ZipFailure> ZipWriter::finish() {
  if (archive_ == nullptr) return ZipFailure{ZipFailure::Step::Finish, "archive already finished"};
  if (zip_close(archive_) != 0) {
    ZipFailure failure{ZipFailure::Step::Finish, zip_strerror(archive_)};
    // zip_close frees the archive only when it succeeds; after a failure it must be discarded.
    zip_discard(archive_);
    archive_ = nullptr;
    return failure;
  }
  archive_ = nullptr;
  contents_.clear();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target_, &stat) != 0 || zip_source_open(target_) != 0) {
    return ZipFailure{ZipFailure::Step::Finish, source_error(target_)};
  }
  std::string out(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(target_, out.data(), out.size());
  zip_source_close(target_);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
    return ZipFailure{ZipFailure::Step::Finish, source_error(target_)};
  }
  return out;
}

}  // namespace brevanto::formats::zip
