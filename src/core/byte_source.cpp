/*
 * Hands out readers over text in memory or over ranges of a file, and drains them into strings for
 * callers that want the bytes at once. Each open() makes a reader with its own position, and for a
 * file its own descriptor, so a second pass starts at the front. Readers borrow the source's data,
 * so the source must outlive them.
 */
#include "core/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace brevanto::core {
namespace {

class TextReader final : public ByteReader {
 public:
  explicit TextReader(std::string_view text) : rest_(text) {}
  std::size_t read(char* out, std::size_t n) override {
    const std::size_t count = std::min(n, rest_.size());
    if (count > 0) std::memcpy(out, rest_.data(), count);  // an empty text may have no data at all
    rest_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view rest_;
};

class StretchReader final : public ByteReader {
 public:
  StretchReader(const std::filesystem::path& path, const std::vector<FileStretch>& stretches)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), stretches_(stretches) {
    // A constructor that throws runs no destructor, so close() never sees a negative descriptor.
    if (fd_ < 0) throw std::system_error(errno, std::generic_category());
  }
  ~StretchReader() override { ::close(fd_); }
  StretchReader(const StretchReader&) = delete;
  StretchReader& operator=(const StretchReader&) = delete;

  std::size_t read(char* out, std::size_t n) override {
    std::size_t filled = 0;
    while (filled < n && next_ < stretches_.size()) {
      const FileStretch& stretch = stretches_[next_];
      // This also skips empty stretches; a pread of 0 bytes would return 0 and pass for a file
      // that is too short.
      if (done_ == stretch.size) {
        ++next_;
        done_ = 0;
        continue;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - filled, stretch.size - done_));
      const ssize_t got = ::pread(fd_, out + filled, want, static_cast<off_t>(stretch.offset + done_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::generic_category());
      if (got == 0) throw std::system_error(EIO, std::generic_category());  // the file is shorter than its parts
      // A short pread is fine: the loop resumes at offset + done_.
      filled += static_cast<std::size_t>(got);
      done_ += static_cast<std::uint64_t>(got);
    }
    return filled;
  }

 private:
  int fd_;
  const std::vector<FileStretch>& stretches_;
  std::size_t next_ = 0;
  std::uint64_t done_ = 0;  // bytes read of stretches_[next_]
};

}  // namespace

std::unique_ptr<ByteReader> TextSource::open() const { return std::make_unique<TextReader>(text_); }

std::unique_ptr<ByteReader> FileStretches::open() const { return std::make_unique<StretchReader>(path_, stretches_); }

std::string read_head(const ByteSource& source, std::size_t n) {
  std::string head(n, '\0');
  // One call is enough, since read() returns fewer than n only at the end.
  head.resize(source.open()->read(head.data(), n));
  return head;
}

std::string read_all(const ByteSource& source, std::size_t max_bytes) {
  const std::unique_ptr<ByteReader> reader = source.open();
  std::string data;
  char buffer[1 << 16];
  while (const std::size_t n = reader->read(buffer, sizeof buffer)) {
    // Subtracting cannot wrap, as data never grows past max_bytes; with a limit of 10 and 8 held,
    // 2 more fit and 3 throw.
    if (n > max_bytes - data.size()) throw std::system_error(EFBIG, std::generic_category());
    data.append(buffer, n);
  }
  return data;
}

}  // namespace brevanto::core
