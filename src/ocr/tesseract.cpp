/*
 * Runs the tesseract program on one image and returns the text it wrote, or asks the program for
 * its version banner. A recognition run checks the image header first, writes the bytes into a
 * private folder, starts the program on that file and reads back the text file left beside it. The
 * folder object lives until the function ends, so the files outlast the program and are also
 * removed when a step throws. Failures of the steps become a runtime_error whose opening words
 * name the step.
 */
#include "ocr/tesseract.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/file.h"
#include "core/unicode.h"
#include "ocr/image_header.h"
#include "ocr/process.h"

namespace brevanto::ocr {
namespace fs = std::filesystem;
namespace {

// Far above the text of any page.
constexpr std::size_t kMaxOutputBytes = 16 * 1024 * 1024;

// The what() text of a system_error can hold a prefix besides the cause, so the message of its
// code is used alone.
std::string reason(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return system->code().message();
  return e.what();
}

// The private folder of one run, removed with its files when the run ends.
class RunFolder {
 public:
  RunFolder() {
    std::string name = (fs::temp_directory_path() / "brevanto-ocr-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and name holds the real path afterwards.
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = name;
  }
  ~RunFolder() {
    // A destructor must not throw, so the overload that reports through an error code is used and
    // a failed removal is passed over.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder while the other object still uses it.
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_private_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes an existing file an error instead of overwriting it, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  // One write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
  // other 6. Empty input leaves an empty file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the cause is kept first.
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category());
}

// Whole seconds read as seconds: 120000 ms gives "120 s", while 1500 ms stays "1500 ms".
std::string time_limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

std::string tesseract_input_extension(std::string_view file_name) {
  // "scan.PDF" gives "pdf" and "a.tar.gz" gives "gz", while ".png" and "scan." give "bin".
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "bin";
  const std::string extension = core::ascii_lower(file_name.substr(dot + 1));
  if (extension.empty() || extension.size() > 8) return "bin";
  for (const char c : extension) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "bin";
  }
  return extension;
}

std::string tesseract_version(const std::string& program, std::chrono::milliseconds time_limit) {
  ProgramRun run;
  try {
    run = run_program(program, {"--version"}, time_limit);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot run tesseract at " + program + ": " + reason(e));
  }
  if (run.timed_out) {
    throw std::runtime_error("cannot run tesseract at " + program + ": no answer within " +
                             time_limit_text(time_limit));
  }
  // The two outputs are joined so that a banner on standard error is found when standard output is
  // empty. Without a line break the whole text is the banner.
  const std::string output = core::sanitize_utf8(run.out) + core::sanitize_utf8(run.err);
  const std::string banner(core::trim(std::string_view(output).substr(0, output.find('\n'))));
  if (banner.empty()) throw std::runtime_error("tesseract returned no version banner");
  return banner;
}

std::string run_tesseract(const std::string& program, const std::string& languages, std::string_view bytes,
                          std::string_view file_name, std::chrono::milliseconds time_limit) {
  // The program reads a file that is no picture it knows as a list of files to read instead,
  // which would let an upload name any picture on the server.
  const ImageHeader header = read_image_header(bytes);
  if (header.format.empty() || !header.largest) throw std::runtime_error(kNotAPicture);
  // The optional lets the folder be made inside the try block, for the error text, and still live
  // until the function returns.
  std::optional<RunFolder> folder;
  fs::path input;
  try {
    folder.emplace();
    input = folder->path() / ("input." + tesseract_input_extension(file_name));
    write_private_file(input, bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write temp file: " + reason(e));
  }
  // This is a base name: the program adds ".txt" itself, and the read below adds the same ending.
  const fs::path output_base = folder->path() / "output";
  const std::string language = core::is_blank(languages) ? "eng" : languages;
  ProgramRun run;
  try {
    run = run_program(program, {input.string(), output_base.string(), "-l", language}, time_limit);
  } catch (const std::system_error& e) {
    throw std::runtime_error("tesseract failed to launch: " + reason(e));
  }
  // The time limit is tested before the exit status, so that a killed run is reported with the
  // limit it passed.
  if (run.timed_out) {
    throw std::runtime_error("tesseract exited with " + run.status_text() + " past the time limit of " +
                             time_limit_text(time_limit) + ": " + core::sanitize_utf8(run.err));
  }
  if (!run.succeeded()) {
    throw std::runtime_error("tesseract exited with " + run.status_text() + ": " + core::sanitize_utf8(run.err));
  }
  std::string text;
  try {
    text = core::read_whole_file(output_base.string() + ".txt", kMaxOutputBytes);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read tesseract output: " + reason(e));
  }
  if (!core::is_valid_utf8(text)) throw std::runtime_error("cannot read tesseract output: not valid UTF-8");
  return text;
}

}  // namespace brevanto::ocr
