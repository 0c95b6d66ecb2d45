#pragma once
// Bytes read front to back, as often as a reader needs to go over them: a text in memory, or
// stretches of one file read one after the other (the parts of an uploaded form, in their
// order). A reader of a file costs a small buffer whatever the size of the file.
//
//   const core::FileStretches upload(path, {{offset, size}});
//   for (auto reader = upload.open(); std::size_t n = reader->read(buffer, sizeof buffer);) ...

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::core {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to n bytes into out, fewer only at the end; 0 once the end is reached. Throws
  // std::system_error when the bytes cannot be read.
  virtual std::size_t read(char* out, std::size_t n) = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // A reader from the first byte; each one reads the same bytes.
  virtual std::unique_ptr<ByteReader> open() const = 0;
};

// A text the caller keeps alive as long as the source and its readers.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::unique_ptr<ByteReader> open() const override;

 private:
  std::string_view text_;
};

struct FileStretch {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The stretches of the file, one after the other; the file is opened by each reader.
class FileStretches final : public ByteSource {
 public:
  FileStretches(std::filesystem::path path, std::vector<FileStretch> stretches)
      : path_(std::move(path)), stretches_(std::move(stretches)) {}
  std::unique_ptr<ByteReader> open() const override;

 private:
  std::filesystem::path path_;
  std::vector<FileStretch> stretches_;
};

// Up to n bytes from the start.
std::string read_head(const ByteSource& source, std::size_t n);
// Every byte; throws std::system_error ("File too large") past max_bytes.
std::string read_all(const ByteSource& source, std::size_t max_bytes);

}  // namespace brevanto::core
