/*
 * Sets one key in the config.env file. sync_config_env_entry reads the whole file, has
 * set_config_env_line work out the new text in memory, and passes it to replace_file, which swaps
 * it in by a rename. Every refusal before that rename leaves the old file as it was.
 */
#include "settings/config_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/file.h"
#include "core/unicode.h"

namespace brevanto::settings {
namespace fs = std::filesystem;
namespace {

// Reads errno, so it has to be called right after the call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The views point into the text, which must outlive them. "a\r\nb\n" gives "a" and "b"; a CR at
// the very end without an LF stays part of its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// Cuts at the end of the trimmed part, which keeps leading white space: for "  a=1 \n" the trimmed
// part starts at 2 and is 3 long, so the first 5 characters remain.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = core::trim(text);
  return text.substr(0, trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The whole file, written under a fresh name beside it and renamed over it.
void replace_file(const fs::path& file, const std::string& text, mode_t mode) {
  // The same folder means the same file system, which rename needs to replace the file in one
  // step.
  std::string temp = (file.parent_path() / ".config.env.XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create a temporary file beside " + file.string());
  // Closes and removes the temporary file unless it took the file's place.
  struct Cleanup {
    // A reference, so that the -1 set before the close below is seen here and the descriptor is
    // not closed twice.
    int& fd;
    const std::string& path;
    bool renamed = false;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!renamed) ::unlink(path.c_str());
    }
  } cleanup{fd, temp};
  // mkostemp creates the file for its owner only; the mode is set before the rename, so the file
  // never stands in place with other permissions.
  if (::fchmod(fd, mode) != 0) fail("cannot set the mode of " + temp);
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write " + temp);
    // write may take only part of the text; the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename, so that a crash cannot leave the new name on contents that never
  // reached the disk.
  if (::fsync(fd) != 0) fail("cannot flush " + temp);
  const int written = std::exchange(fd, -1);
  if (::close(written) != 0) fail("cannot close " + temp);
  if (::rename(temp.c_str(), file.c_str()) != 0) fail("cannot replace " + file.string());
  cleanup.renamed = true;
}

}  // namespace

// With "A=1\r\nB=2\r\n", setting B to 3 gives "A=1\r\nB=3", and setting C to 3 gives
// "A=1\r\nB=2\r\nC=3\r\n".
std::string set_config_env_line(std::string_view text, std::string_view key, std::string_view value) {
  const std::string prefix = std::string(key) + "=";
  const std::string new_line = prefix + std::string(value);
  std::vector<std::string_view> lines = split_lines(text);
  bool replaced = false;
  for (std::string_view& line : lines) {
    // The prefix ends in "=", so trimming the line's end as well changes nothing here.
    if (core::trim(line).starts_with(prefix)) {
      // The view now points into new_line, which therefore has to live until the lines are joined.
      // The whole line is replaced, its indent included.
      line = new_line;
      replaced = true;
    }
  }
  if (!replaced) return std::string(trim_end(text)) + "\r\n" + new_line + "\r\n";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

void sync_config_env_entry(const fs::path& file, std::string_view key, std::string_view value) {
  // A bare file name has no parent path either and is refused as well.
  if (file.empty() || file.parent_path().empty()) throw std::runtime_error("exe parent");
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;  // no file (or none that can be looked at): nothing to keep in step
  std::string text;
  try {
    text = core::read_whole_file(file);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot read " + file.string() + ": " + e.code().message());
  }
  // Sanitizing changes only text that is not valid UTF-8, so a difference means the file is
  // refused before anything is written.
  if (core::sanitize_utf8(text) != text) throw std::runtime_error("stream did not contain valid UTF-8");
  // The mask drops the file type from the mode and keeps the permission bits: 0100644 becomes
  // 0644.
  replace_file(file, set_config_env_line(text, key, value), st.st_mode & 07777);
}

}  // namespace brevanto::settings
