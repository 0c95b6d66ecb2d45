/*
 * Opens a ZIP archive held in memory through libzip and inflates its entries by name into strings.
 * The constructor either leaves an open handle or throws, and read adds what it inflates to a
 * total shared by all calls. That total never goes down, so reading one entry twice counts it
 * twice.
 */
#include "formats/xlsx/archive.h"

#include <zip.h>

#include "formats/xlsx/workbook.h"

namespace brevanto::formats::xlsx {

Archive::Archive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source != nullptr) {
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    // An opened archive owns its source; after a failed open the source is still ours to free.
    if (zip_ == nullptr) zip_source_free(source);
  }
  if (zip_ == nullptr) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw XlsxError(message);
  }
  zip_error_fini(&error);
  if (zip_get_num_entries(zip_, 0) > static_cast<zip_int64_t>(kMaxEntries)) {
    // The destructor does not run when a constructor throws, so the handle is released here.
    zip_discard(zip_);
    throw XlsxError("archive holds more than " + std::to_string(kMaxEntries) + " entries");
  }
}

Archive::~Archive() { zip_discard(zip_); }

bool Archive::contains(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

std::string Archive::read(const std::string& name) {
  const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) throw XlsxError("missing part " + name);
  zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) throw XlsxError(name + ": " + zip_strerror(zip_));
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      std::string message = name + ": " + zip_file_strerror(file);
      zip_fclose(file);
      throw XlsxError(message);
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    // Tested before the append, so out never grows past the part limit; exactly 50 MiB still
    // passes.
    if (out.size() + got > kMaxPartBytes || total_ + got > kMaxTotalBytes) {
      zip_fclose(file);
      throw XlsxError(out.size() + got > kMaxPartBytes
                          ? name + " inflates beyond " + std::to_string(kMaxPartBytes / (1024 * 1024)) + " MiB"
                          : "parts inflate beyond " + std::to_string(kMaxTotalBytes / (1024 * 1024)) + " MiB together");
    }
    out.append(buffer, got);
    total_ += got;
  }
  zip_fclose(file);
  return out;
}

}  // namespace brevanto::formats::xlsx
