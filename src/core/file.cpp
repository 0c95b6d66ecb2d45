/*
 * Reads in 64 KiB chunks until read() returns 0, without asking for the file's size beforehand.
 */
#include "core/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brevanto::core {

std::string read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Closes the descriptor on every way out, the throws below included.
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } const file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw std::system_error(errno, std::generic_category());
  std::string data;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) return data;
    // Subtracting cannot wrap, as data never grows past max_bytes, whereas a sum could overflow at
    // the default limit. Exactly max_bytes is still accepted.
    if (static_cast<std::size_t>(n) > max_bytes - data.size()) throw std::system_error(EFBIG, std::generic_category());
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace brevanto::core
