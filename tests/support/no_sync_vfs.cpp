/*
 * Registers a SQLite file layer that wraps the default one and passes calls through to it, except
 * that a sync reports success without doing anything and a delete never asks for a directory sync.
 * SQLite calls shim_open for each file, which opens the real file in the same allocation and
 * installs the method table; later calls on that handle go through the table to the real one. All
 * of this relies on g_real, which is set before the layer is registered.
 */
#include "support/no_sync_vfs.h"

#include <sqlite3.h>

#include <stdexcept>

namespace brevanto::testing {
namespace {

sqlite3_vfs* g_real = nullptr;

// Our file handle: SQLite allocates szOsFile bytes, and the real handle follows ours.
struct ShimFile {
  sqlite3_file base;
  // Points into the same allocation, just past this struct, so it is never freed on its own.
  sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

int shim_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int shim_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int shim_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
// The one file method that does not forward: SQLite takes the OK as a finished flush and carries
// on with the commit.
int shim_sync(sqlite3_file*, int) { return SQLITE_OK; }
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shim_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shim_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shim_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shim_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shim_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shim_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shim_shm_unmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
int shim_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return real(f)->pMethods->xFetch(real(f), off, n, out);
}
int shim_unfetch(sqlite3_file* f, sqlite3_int64 off, void* page) {
  return real(f)->pMethods->xUnfetch(real(f), off, page);
}

// Filled by position, so the order must match sqlite3_io_methods; swapping shim_lock and
// shim_unlock would still compile. The leading 3 is the version that lets SQLite use the
// shared-memory and fetch entries.
const sqlite3_io_methods kShimMethods = {
    3,          shim_close,      shim_read,    shim_write,    shim_truncate,   shim_sync,
    shim_file_size, shim_lock,   shim_unlock,  shim_check_reserved, shim_file_control, shim_sector_size,
    shim_device, shim_shm_map,   shim_shm_lock, shim_shm_barrier, shim_shm_unmap, shim_fetch,
    shim_unfetch};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  // The real layer gets its own vfs pointer and its own handle, never the shim's.
  const int rc = g_real->xOpen(g_real, name, shim->real, flags, out_flags);
  // The unix files answer every method of version 3; a file that failed to open has none.
  shim->base.pMethods = shim->real->pMethods != nullptr ? &kShimMethods : nullptr;
  return rc;
}

// The 0 replaces the caller's request to sync the directory after the delete.
int shim_delete(sqlite3_vfs*, const char* name, int) { return g_real->xDelete(g_real, name, 0); }

}  // namespace

void use_no_sync_files() {
  // Static because SQLite keeps the pointer after registration. The lookup runs before registering
  // and is not repeated once it succeeds, so g_real cannot become the shim itself, which would
  // make shim_open call itself.
  static sqlite3_vfs vfs = [] {
    g_real = sqlite3_vfs_find(nullptr);
    if (g_real == nullptr || g_real->iVersion < 1) throw std::runtime_error("no default SQLite file layer");
    sqlite3_vfs v = *g_real;
    v.zName = "brevanto-test-no-sync";
    // Room for both handles: with a 16-byte ShimFile and a real handle of 120, SQLite allocates
    // 136.
    v.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    v.xOpen = shim_open;
    v.xDelete = shim_delete;
    return v;
  }();
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("cannot register the test file layer");
}

}  // namespace brevanto::testing
