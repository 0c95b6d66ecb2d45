/*
 * Presents stretches of one file as a single sequential stream. The reader keeps its place as an
 * index into the stretches plus the bytes already taken from the current one. It holds the source
 * by reference, so the source must outlive it. The copy loop knows nothing of files: it pulls
 * pieces through one callback and hands them to another.
 */
#include "backup/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace brevanto::backup {

std::uint64_t BackupSource::size() const {
  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) total += range.size;
  return total;
}

BackupSource whole_file_source(const std::filesystem::path& file, BackupSource::Origin origin) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) throw std::system_error(ec);
  return {file, {{0, size}}, origin};
}

SourceReader::SourceReader(const BackupSource& source) : source_(source) {
  fd_ = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category());
}

SourceReader::~SourceReader() { ::close(fd_); }

void SourceReader::read_exact(char* into, std::size_t n) {
  while (n > 0) {
    if (range_ == source_.ranges.size()) throw std::system_error(std::make_error_code(std::errc::io_error));
    const ByteRange& range = source_.ranges[range_];
    // A used-up stretch, or one of size 0, is passed without a read. With stretches of 3 and 5
    // bytes, a call for 4 takes 3 from the first and 1 from the second.
    if (done_ == range.size) {
      ++range_;
      done_ = 0;
      continue;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, range.size - done_));
    const ssize_t got = ::pread(fd_, into, want, static_cast<off_t>(range.offset + done_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category());
    // The file ends before the stretch does: it changed under us.
    if (got == 0) throw std::system_error(std::make_error_code(std::errc::io_error));
    into += got;
    n -= static_cast<std::size_t>(got);
    done_ += static_cast<std::uint64_t>(got);
  }
}

void copy_stream(std::uint64_t size, const ReadExact& read, const WriteAll& write) {
  // Size 0 gives an empty buffer, and neither callback is called.
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBackupPiece)), '\0');
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    read(buffer.data(), piece);
    write(buffer.data(), piece);
    left -= piece;
  }
}

}  // namespace brevanto::backup
