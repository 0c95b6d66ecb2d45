#pragma once
// Archives read back by standard readers, each of which inflates every entry and checks it
// against the CRC-32 the archive gives it: the archive library, and Python's zipfile module
// (a reader that is neither ours nor the library's).

#include <cstdint>
#include <string>
#include <vector>

namespace brevanto::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  std::uint16_t method = 0;
  std::uint32_t mode = 0;
};

// The entries in the order of the central directory, read by the archive library (its
// consistency checks on); a test failure when it refuses the archive or an entry.
std::vector<ZipEntry> read_zip(const std::string& bytes);

// Python's zipfile reads the archive as these entries, in this order: names, sizes and the
// CRC-32 of what it inflated (which it checks against the archive's own); a test failure
// where it does not, or when it refuses the archive.
void expect_python_reads(const std::string& archive, const std::vector<ZipEntry>& entries);

}  // namespace brevanto::testing
