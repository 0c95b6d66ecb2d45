#include "backup/snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/file.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void throw_snapshot_errno() { throw std::system_error(errno, std::generic_category()); }

// An empty owner-only (0600) file under a fresh name, removed when the guard ends.
class ScratchFile {
 public:
  explicit ScratchFile(const fs::path& dir) {
    std::string name = (dir / ".brevanto_snapshot_XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw_snapshot_errno();
    ::close(fd);
    path_ = name;
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

void snapshot_database(const fs::path& database, const fs::path& target) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) throw std::runtime_error(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "VACUUM INTO ?1", -1, &raw_stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db.get()));
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw_stmt, sqlite3_finalize);
  const std::string target_text = target.string();
  sqlite3_bind_text(stmt.get(), 1, target_text.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
}

std::string read_database_snapshot(const fs::path& database, const fs::path& work_dir) {
  const ScratchFile scratch(work_dir);
  snapshot_database(database, scratch.path());
  return core::read_whole_file(scratch.path());
}

}  // namespace brevanto::backup
