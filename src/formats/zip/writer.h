#pragma once
// ZIP archives built whole in memory for downloads and mail attachments. Every entry is
// deflated at level 6, stamped 1980-01-01 00:00 and marked as a regular file (mode 100644), so
// the same content always gives the same bytes; no directory entries are written.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct zip;
struct zip_source;

namespace brevanto::formats::zip {

struct ZipFailure {
  // Entry: the archive refused the entry (a name already present, say); Write: its content or
  // its stamps could not be set; Finish: the central directory could not be written.
  enum class Step { Entry, Write, Finish };
  Step step;
  std::string message;  // the archive library's own text
};

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds the entry after the ones before it. Nothing is added when a failure is returned.
  std::optional<ZipFailure> add(std::string_view name, std::string bytes);

  // The archive's bytes. The writer takes no entries afterwards.
  std::variant<std::string, ZipFailure> finish();

 private:
  ::zip_source* target_ = nullptr;
  ::zip* archive_ = nullptr;
  std::deque<std::string> contents_;  // the library reads them only when the archive is finished
};

}  // namespace brevanto::formats::zip
