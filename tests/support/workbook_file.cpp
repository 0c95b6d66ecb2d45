/*
 * Drives two C libraries behind small C++ helpers that turn every checked failure into an
 * exception. A workbook is written to a file in the object's own temp folder and becomes bytes
 * only once it is closed, so sheets and formats must be finished before the bytes are asked for.
 * ZIP archives never touch the disk: both archive functions hand a callback to one shared routine,
 * which opens the archive, runs the edit, closes it and reads the result back.
 */
#include "support/workbook_file.h"

#include <zip.h>

#include <stdexcept>

#include "core/file.h"

namespace brevanto::testing {
namespace {

// With no archive to ask for its error text, the message ends in "failed".
void check(bool ok, zip_t* archive, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + (archive ? zip_strerror(archive) : "failed"));
}

// Opens the bytes (empty: a new archive), lets change() edit it and returns the result.
template <class F>
std::string edit_archive(const std::string& bytes, F change) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  check(source != nullptr, nullptr, "zip source");
  zip_t* archive = zip_open_from_source(source, bytes.empty() ? ZIP_TRUNCATE : 0, &error);
  check(archive != nullptr, nullptr, "zip open");
  // Closing the archive drops its reference to the source; this extra one keeps the source alive
  // so the written bytes can be read back from it.
  zip_source_keep(source);
  change(archive);
  check(zip_close(archive) == 0, archive, "zip close");
  zip_stat_t stat;
  check(zip_source_open(source) == 0 && zip_source_stat(source, &stat) == 0, nullptr, "zip read back");
  std::string out(stat.size, '\0');
  check(zip_source_read(source, out.data(), out.size()) == static_cast<zip_int64_t>(out.size()), nullptr, "zip read");
  zip_source_close(source);
  zip_source_free(source);
  return out;
}

// The source only points at the content, and libzip reads it when the archive is closed. The
// content must therefore outlive zip_close, so callers pass strings that live outside the edit
// callback.
zip_source_t* content_source(zip_t* archive, const std::string& content) {
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  check(source != nullptr, archive, "zip entry");
  return source;
}

}  // namespace

WorkbookFile::WorkbookFile(bool constant_memory) {
  lxw_workbook_options options{};
  options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  const std::string tmp = dir_.path().string();
  options.tmpdir = const_cast<char*>(tmp.c_str());
  book = workbook_new_opt(dir_.file("fixture.xlsx").c_str(), &options);
  if (book == nullptr) throw std::runtime_error("workbook_new_opt failed");
  sheet = workbook_add_worksheet(book, "Brugstaat");
}

WorkbookFile::~WorkbookFile() {
  // An empty bytes_ means the workbook was not yet closed by bytes(); closing it a second time
  // would use freed memory.
  if (bytes_.empty()) workbook_close(book);
}

lxw_format* WorkbookFile::format(const std::string& number_format) {
  lxw_format* f = workbook_add_format(book);
  format_set_num_format(f, number_format.c_str());
  return f;
}

lxw_format* WorkbookFile::format(std::uint8_t builtin_index) {
  lxw_format* f = workbook_add_format(book);
  format_set_num_format_index(f, builtin_index);
  return f;
}

std::string WorkbookFile::bytes() {
  // The first call closes the workbook, after which book and sheet must not be used; later calls
  // return the kept copy.
  if (bytes_.empty()) {
    if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed");
    bytes_ = core::read_whole_file(dir_.file("fixture.xlsx"));
  }
  return bytes_;
}

std::string zip_archive(const ZipEntries& entries, bool deflate) {
  return edit_archive("", [&](zip_t* archive) {
    for (const auto& [name, content] : entries) {
      const zip_int64_t index = zip_file_add(archive, name.c_str(), content_source(archive, content), 0);
      check(index >= 0, archive, "zip add");
      check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     0) == 0,
            archive, "zip compression");
    }
  });
}

std::string replace_zip_entry(const std::string& archive_bytes, const std::string& name, const std::string& content) {
  return edit_archive(archive_bytes, [&](zip_t* archive) {
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    check(index >= 0, archive, "zip locate");
    check(zip_file_replace(archive, static_cast<zip_uint64_t>(index), content_source(archive, content), 0) == 0,
          archive, "zip replace");
  });
}

}  // namespace brevanto::testing
