#pragma once
// Large outputs (export archives, audit files) are written to a temporary file as they are
// made and sent from there, so no request holds a whole export in memory. The file has no name
// in any folder: it disappears when the last holder closes it, also after a crash.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevanto::core {

// Where streamed bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

class SpoolFile final : public ByteSink {
 public:
  // An empty file in the folder; throws std::system_error when none can be made there.
  explicit SpoolFile(const std::filesystem::path& folder);
  ~SpoolFile() override;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Appends (buffered); throws std::system_error when the disk refuses.
  void write(std::string_view bytes) override;
  // Writes the buffer out; the file then holds everything appended so far.
  void flush();
  // Bytes appended so far.
  std::uint64_t size() const { return written_ + buffer_.size(); }
  // Replaces bytes already appended, from offset on (a header filled in afterwards).
  void overwrite(std::uint64_t offset, std::string_view bytes);
  // Takes back everything from offset on (an entry that could not be completed).
  void truncate(std::uint64_t offset);

  // Reads up to n bytes at offset into out (after flush()); the count read, 0 at the end.
  std::size_t read_at(std::uint64_t offset, char* out, std::size_t n) const;
  // The whole content (for a mail attachment or a test).
  std::string read_all();

 private:
  int fd_ = -1;
  std::uint64_t written_ = 0;  // bytes in the file
  std::string buffer_;         // appended, not yet written
};

}  // namespace brevanto::core
