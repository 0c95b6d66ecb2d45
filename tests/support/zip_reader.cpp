/*
 * Checks archives with two independent readers. The first walks the entries with libzip and hands
 * back their content and metadata; the second writes the archive to a temp folder, lets a Python
 * process print one line per entry and compares that output with lines computed here from the
 * expected entries.
 */
#include "support/zip_reader.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "support/process.h"
#include "support/smtp_sink.h"  // kSystemPython
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

// Reading an entry raises when its inflated content does not match its CRC-32.
constexpr const char* kReader = R"(import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        data = archive.read(info)
        sys.stdout.buffer.write(b"%d %d " % (len(data), zlib.crc32(data)) + info.filename.encode() + b"\n")
)";

}  // namespace

std::vector<ZipEntry> read_zip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  ::zip* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  std::vector<ZipEntry> out;
  if (archive == nullptr) {
    // The archive takes over the source only when opening succeeds; after a failure the source is
    // still ours to free.
    if (source != nullptr) zip_source_free(source);
    ADD_FAILURE() << "not a ZIP archive";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    ZipEntry e;
    e.name = stat.name;
    e.method = stat.comp_method;
    // Sized to the length the archive declares, so an entry that inflates to fewer bytes fails the
    // read below.
    e.content.assign(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
      ADD_FAILURE() << e.name << ": " << zip_strerror(archive);
    } else {
      // A read past the end makes the library check the CRC-32.
      char past = 0;
      if (zip_fread(file, e.content.data(), e.content.size()) != static_cast<zip_int64_t>(e.content.size()) ||
          zip_fread(file, &past, 1) != 0) {
        ADD_FAILURE() << e.name << ": " << zip_file_strerror(file);
      }
      zip_fclose(file);
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes);
    // The upper 16 bits hold the Unix mode: 0x81A40000 gives 0x81A4, which is octal 100644, a
    // regular file with permissions 644.
    e.mode = attributes >> 16;
    out.push_back(std::move(e));
  }
  // Nothing was changed, so the archive is dropped without writing; this frees the source too.
  zip_discard(archive);
  return out;
}

void expect_python_reads(const std::string& archive, const std::vector<ZipEntry>& entries) {
  TempDir dir;
  write_file(dir.file("a.zip"), archive);
  ProcessOptions options;
  options.program = kSystemPython;
  options.arguments = {"-c", kReader, dir.file("a.zip").string()};
  options.stdout_file = dir.file("out");
  options.stderr_file = dir.file("err");
  Process reader(options);
  const std::optional<int> status = reader.wait_for_exit(std::chrono::minutes(2));
  // An empty status differs from 0 as well, so it also ends the check here, before the output is
  // compared.
  ASSERT_EQ(status, 0) << "python's zipfile refused the archive: " << read_file(dir.file("err"));
  std::string expected;
  for (const ZipEntry& e : entries) {
    // The inner call yields zlib's starting value. The line built below has the script's layout:
    // an entry a.txt holding "abc" becomes "3 891568578 a.txt".
    const auto crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(e.content.data()),
                           static_cast<uInt>(e.content.size()));
    expected += std::to_string(e.content.size()) + " " + std::to_string(crc) + " " + e.name + "\n";
  }
  EXPECT_EQ(read_file(dir.file("out")), expected);
}

}  // namespace brevanto::testing
