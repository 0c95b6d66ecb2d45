/*
 * Scratch files and folders that clean up after themselves, built on POSIX calls because creation,
 * flushing and exclusive renames need them. A TempFile owns a descriptor and a path: data is
 * written, then one of the commit calls flushes it and gives the file its final name. An empty
 * path marks a file that has been handed over, which the destructor leaves alone. Once committed,
 * the descriptor is closed and no more can be written.
 */
#include "backup/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/error.h"
#include "core/owned_files.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_errno() { throw std::system_error(errno, std::generic_category()); }

void write_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno();
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string reason_of(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return system->code().message();
  if (const auto* domain = dynamic_cast<const core::DomainError*>(&e)) return domain->text();
  return e.what();
}

TempFile::TempFile(const fs::path& dir, std::string_view prefix) {
  // mkostemp replaces the six X's in this string, so it must be a writable copy.
  std::string name = (dir / (core::owned_name_prefix(prefix) + "XXXXXX")).string();
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw_errno();
  path_ = name;
}

TempFile::~TempFile() {
  close();
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TempFile::write_all(std::string_view data) { write_fd(fd_, data); }

void TempFile::commit_as(const fs::path& target) {
  // Flushed before the rename, so that after a crash the final name does not stand for content
  // that never reached the disk.
  if (::fsync(fd_) != 0) throw_errno();
  close();
  fs::rename(path_, target);
  path_.clear();
}

bool TempFile::commit_as_new(const fs::path& target, core::Timestamp written_at) {
  const auto since_epoch = written_at.time_since_epoch();
  // Rounding down keeps the remainder from going negative for times before 1970: -0.25 s becomes
  // -1 s plus 0.75 s.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds.count());
  times[0].tv_nsec = static_cast<long>((since_epoch - seconds).count());
  times[1] = times[0];
  if (::futimens(fd_, times) != 0) throw_errno();
  if (::fsync(fd_) != 0) throw_errno();
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // The path and descriptor stay set, so the caller can try another name or let the destructor
    // remove the file.
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw_errno();
    // A file system without an exclusive rename: a new hard link is exclusive as well.
    if (::link(path_.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return false;
      throw_errno();
    }
    ::unlink(path_.c_str());
  }
  close();
  path_.clear();
  return true;
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TempFolder::TempFolder(const fs::path& parent, const std::string& prefix) {
  std::string name = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) throw_errno();
  path_ = name;
}

fs::path TempFolder::put(const std::string& name, std::string_view data) const {
  const fs::path file = path_ / name;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno();
  try {
    write_fd(fd, data);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) throw_errno();
  return file;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace brevanto::backup
