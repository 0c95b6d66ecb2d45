#pragma once
// The bytes of a backup as the backup work reads them: stretches of one file, read one after
// the other in pieces, so that a file of any size costs a small buffer.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "backup/crypto.h"

namespace brevanto::backup {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Stretches of one file read one after the other (the file parts of an upload, in their
// order), or the whole of a file of the backup folder or of a snapshot.
struct BackupSource {
  enum class Origin { Upload, BackupFolder };
  std::filesystem::path file;
  std::vector<ByteRange> ranges;
  Origin origin = Origin::Upload;

  std::uint64_t size() const;
};

// The whole file as a source. Throws std::system_error when its size cannot be read.
BackupSource whole_file_source(const std::filesystem::path& file, BackupSource::Origin origin);

// Reads the source's stretches one after the other. Throws std::system_error when the file
// cannot be opened or read, or ends before its stretches do.
class SourceReader {
 public:
  explicit SourceReader(const BackupSource& source);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  void read_exact(char* into, std::size_t n);

 private:
  const BackupSource& source_;
  int fd_ = -1;
  std::size_t range_ = 0;
  std::uint64_t done_ = 0;
};

// Hands `size` bytes read through `read` to `write` in pieces of at most kBackupPiece bytes.
void copy_stream(std::uint64_t size, const ReadExact& read, const WriteAll& write);

}  // namespace brevanto::backup
