#pragma once
// The ZIP container of a workbook, read with bounds: a small crafted archive must not cost
// more than a few seconds or a bounded amount of memory.

#include <cstddef>
#include <string>
#include <string_view>

struct zip;

namespace brevanto::formats::xlsx {

inline constexpr std::size_t kMaxEntries = 1000;
// Counted while inflating; the sizes an entry's header claims are never trusted.
inline constexpr std::size_t kMaxPartBytes = 50 * 1024 * 1024;
inline constexpr std::size_t kMaxTotalBytes = 100 * 1024 * 1024;

class Archive {
 public:
  // Throws XlsxError when the bytes are no ZIP archive or hold more than kMaxEntries entries.
  // The bytes must outlive the archive.
  explicit Archive(std::string_view bytes);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool contains(const std::string& name) const;
  // The entry's bytes, inflated. Throws XlsxError when it is missing or damaged, when it
  // inflates beyond kMaxPartBytes, or when all entries read so far exceed kMaxTotalBytes.
  std::string read(const std::string& name);

 private:
  zip* zip_ = nullptr;
  std::size_t total_ = 0;
};

}  // namespace brevanto::formats::xlsx
