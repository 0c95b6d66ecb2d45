/*
 * Returns the one key of an installation from a Base64 text file beside the database, creating
 * that file when it is missing. ensure_master_key tries three sources in a fixed order: the file,
 * then an older copy in the settings table, then fresh random bytes. The last two go through
 * store_key, whose result is what callers must use, since it can be a key that another process
 * stored first. File and database failures leave as storage errors, undecodable keys as crypto
 * errors.
 */
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/error.h"
#include "core/uuid.h"
#include "integrations/crypto.h"
#include "integrations/error.h"

namespace brevanto::integrations {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLegacySettingKey = "integrations_master_key";

// Reads errno, so call it straight after the failed call, before anything else can overwrite the
// value.
std::string errno_text(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// A stored Base64 text (file content, one trailing line break allowed) as the key.
MasterKey decode_key(std::string text) {
  // Exactly one line break is dropped, so a file saved by an editor still decodes; the longer
  // ending is tested first, or "\r\n" would leave its "\r" behind.
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  const Bytes bytes = base64_decode(text);
  // Checked before the copy below, which writes as many bytes as were decoded into the fixed-size
  // key.
  if (bytes.size() != MasterKey{}.size()) {
    throw IntegrationError::crypto("master-key has wrong length " + std::to_string(bytes.size()) + " (expected " +
                                   std::to_string(MasterKey{}.size()) + ")");
  }
  MasterKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// The key file's content, or nothing when there is no file.
std::optional<std::string> read_key_file(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symlink counts as a key file and ends
  // in "cannot read" rather than being taken for a missing key.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IntegrationError::storage(errno_text("cannot read", path));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw IntegrationError::storage(errno_text("cannot read", path));
  return text;
}

void write_all(int fd, const std::string& text, const fs::path& path) {
  std::size_t done = 0;
  // write may take only part of the text: if 20 of 44 bytes go out, done becomes 20 and the next
  // round sends the remaining 24. An interrupted call is repeated, and a result of 0 counts as
  // failure, so the loop cannot spin.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw IntegrationError::storage(errno_text("cannot write", path));
    done += static_cast<std::size_t>(n);
  }
  // Flushed before store_key links the file, so the final name is never given to content that has
  // not reached the disk.
  if (::fsync(fd) != 0) throw IntegrationError::storage(errno_text("cannot flush", path));
}

// Writes the key to a private temporary file and links it into place only when no key file
// exists, so that no reader ever sees a half-written key and two racing starts end with the
// one key that was linked first. Returns the key in the file afterwards.
MasterKey store_key(const fs::path& path, const MasterKey& key) {
  // The temporary file sits in the key's own folder because a hard link cannot cross file systems.
  const fs::path temp = path.parent_path() / (path.filename().string() + ".tmp-" + core::new_uuid_simple());
  // O_EXCL refuses a name that already exists, and mode 0600 keeps other users out from the moment
  // of creation; the linked name shares that mode.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw IntegrationError::storage(errno_text("cannot create", temp));
  try {
    write_all(fd, master_key_text(key), temp);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  // link fails with EEXIST instead of replacing an existing file, which rename would do; this is
  // what lets the first key win.
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved because the unlink below may change errno.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return key;
  if (link_errno != EEXIST) {
    errno = link_errno;
    throw IntegrationError::storage(errno_text("cannot create", path));
  }
  // Another start on the same folder was first: its key is the one.
  auto winner = read_key_file(path);
  if (!winner) throw IntegrationError::crypto("master-key disappeared after race");
  return decode_key(std::move(*winner));
}

std::optional<std::string> legacy_setting(const storage::SqliteStorage& storage) {
  try {
    auto conn = storage.acquire();
    std::optional<std::string> value;
    storage::query(
        *conn, "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1",
        [&](const storage::Row& row) { value = row.text_at(0).value_or(""); }, kLegacySettingKey);
    return value;
  } catch (const core::DomainError& e) {
    throw IntegrationError::storage(e.text());
  }
}

void delete_legacy_setting(const storage::SqliteStorage& storage) {
  try {
    auto conn = storage.acquire();
    storage::execute(*conn, "DELETE FROM settings WHERE company_id = 'default' AND key = ?1", kLegacySettingKey);
  } catch (const core::DomainError& e) {
    throw IntegrationError::storage(e.text());
  }
}

}  // namespace

fs::path master_key_file(const storage::SqliteStorage& storage) { return master_key_file(fs::path(storage.path())); }

fs::path master_key_file(const fs::path& database_path) {
  // A bare file name such as "app.db" has no parent path and means the current folder;
  // "data/app.db" gives "data".
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  return folder / kMasterKeyFileName;
}

std::string master_key_text(const MasterKey& key) { return base64_encode(key.data(), key.size()); }

MasterKey ensure_master_key(const storage::SqliteStorage& storage) {
  const fs::path path = master_key_file(storage);
  if (auto text = read_key_file(path)) return decode_key(std::move(*text));

  if (auto legacy = legacy_setting(storage)) {
    const MasterKey key = store_key(path, decode_key(std::move(*legacy)));
    // Only after store_key has returned: if storing fails, the row is still there for the next
    // call.
    delete_legacy_setting(storage);
    return key;
  }

  MasterKey fresh{};
  // RAND_bytes reports success with 1 only; on any other result the buffer must not become a key.
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    throw std::runtime_error("secure random generator failed");
  }
  return store_key(path, fresh);
}

}  // namespace brevanto::integrations
