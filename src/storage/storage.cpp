#include <string>

#include "core/error.h"
#include "storage/pool.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// "sqlite:" (or "sqlite://") followed by the file path; query parameters such as
// "?mode=rwc" are dropped, since the file is always created when missing.
std::string path_from_url(std::string_view url) {
  constexpr std::string_view kScheme = "sqlite:";
  if (url.substr(0, kScheme.size()) != kScheme) {
    throw core::DomainError::storage("invalid database URL: expected \"sqlite:\" followed by a file path");
  }
  std::string_view path = url.substr(kScheme.size());
  if (path.substr(0, 2) == "//") path.remove_prefix(2);
  path = path.substr(0, path.find('?'));
  if (path.empty()) throw core::DomainError::storage("invalid database URL: the file path is missing");
  return std::string(path);
}

}  // namespace

SqliteStorage SqliteStorage::connect(std::string_view url, PoolOptions options) {
  auto pool = std::make_shared<Pool>(path_from_url(url), options);
  // Open one connection now, so that an unusable database is reported here.
  pool->acquire();
  return SqliteStorage(std::move(pool));
}

PooledConnection SqliteStorage::acquire() const { return pool_->acquire(); }

DbTransaction SqliteStorage::begin() const { return DbTransaction(acquire()); }

const std::string& SqliteStorage::path() const { return pool_->path(); }

}  // namespace brevanto::storage
