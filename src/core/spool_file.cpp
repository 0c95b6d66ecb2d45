/*
 * Collects appended bytes in a memory buffer and moves them to an unnamed temporary file when the
 * buffer would overflow or flush() is called. The logical content is the first written_ bytes of
 * the file followed by the buffer. Writes and reads pass explicit offsets, so reading never
 * disturbs where the next append lands.
 */
#include "core/spool_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace brevanto::core {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

[[noreturn]] void fail() { throw std::system_error(errno, std::generic_category()); }

// pwrite may take only part of the data, so the loop advances through the rest and retries after a
// signal.
void write_all(int fd, const char* data, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) fail();
    data += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
}

// A file without a name where the system allows it; else a named one, unlinked at once.
int open_unnamed(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // Also reached when O_TMPFILE is defined but the open fails. mkostemp fills in the X's within
  // name, which unlink then needs.
  std::string name = (folder / "brevanto-tmp-XXXXXX").string();
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) fail();
  ::unlink(name.c_str());
  return named;
}

}  // namespace

SpoolFile::SpoolFile(const std::filesystem::path& folder) : fd_(open_unnamed(folder)) { buffer_.reserve(kBufferSize); }

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpoolFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    flush();
    // Data as large as the buffer goes straight to the file; the flush before it keeps the order.
    if (bytes.size() >= kBufferSize) {
      write_all(fd_, bytes.data(), bytes.size(), written_);
      written_ += bytes.size();
      return;
    }
  }
  buffer_.append(bytes);
}

void SpoolFile::flush() {
  if (buffer_.empty()) return;
  write_all(fd_, buffer_.data(), buffer_.size(), written_);
  // Advanced only after the whole write succeeded; after a failure the buffer is kept and a new
  // flush starts at the same offset.
  written_ += buffer_.size();
  buffer_.clear();
}

void SpoolFile::overwrite(std::uint64_t offset, std::string_view bytes) {
  // The range may still lie in the buffer, so it has to reach the file first. written_ stays, as
  // nothing is appended.
  flush();
  write_all(fd_, bytes.data(), bytes.size(), offset);
}

void SpoolFile::truncate(std::uint64_t offset) {
  // Nothing is written on the way: taking back an entry the disk refused must not fail for it.
  if (offset >= written_) {
    // With 1000 bytes written and 200 buffered, offset 1050 keeps 50 buffered. The minimum stops
    // an offset past the end from adding zero bytes.
    buffer_.resize(std::min<std::uint64_t>(offset - written_, buffer_.size()));
    return;
  }
  buffer_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) fail();
  written_ = offset;
}

std::size_t SpoolFile::read_at(std::uint64_t offset, char* out, std::size_t n) const {
  for (;;) {
    const ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail();
    return static_cast<std::size_t>(r);
  }
}

std::string SpoolFile::read_all() {
  flush();
  std::string out(written_, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t n = read_at(got, out.data() + got, out.size() - got);
    // An early end of file stops the loop, and the resize below drops the unfilled rest.
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

}  // namespace brevanto::core
