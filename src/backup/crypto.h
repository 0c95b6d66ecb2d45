#pragma once
// The encrypted backup file. Two layouts share one frame: a 48-byte header (the magic, the
// Argon2id costs as big-endian 32-bit numbers, a 16-byte salt and a 12-byte nonce), then the
// plaintext under AES-256-GCM with the whole header as associated data, then the 16-byte tag.
//   "BKHBAK01": the plaintext is the database file.
//   "BKHBAK02": the plaintext is the installation's secrets' key (its 32 bytes), then the
//               database file, so that a restore brings back what opens the database's secrets.
// Stored files depend on both layouts: the writer makes the second, the reader takes both.
// Both go through in pieces of at most kBackupPiece bytes, so a file of any size costs two such
// buffers besides the key derivation's working memory.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "integrations/crypto.h"

namespace brevanto::backup {

inline constexpr std::string_view kBackupMagic = "BKHBAK01";
inline constexpr std::string_view kBackupWithKeyMagic = "BKHBAK02";
inline constexpr std::size_t kBackupHeaderSize = 48;
inline constexpr std::size_t kBackupSaltSize = 16;
inline constexpr std::size_t kBackupTagSize = 16;
// Header plus tag: the shortest valid file (an empty plaintext).
inline constexpr std::size_t kBackupMinSize = kBackupHeaderSize + kBackupTagSize;
// The largest piece handed to a reader or writer callback.
inline constexpr std::size_t kBackupPiece = std::size_t{1} << 20;

struct BackupKdfCosts {
  std::uint32_t memory_kib;
  std::uint32_t passes;
  std::uint32_t lanes;
};
// What the writer always stores: 64 MiB, 3 passes, 1 lane.
inline constexpr BackupKdfCosts kBackupWriterCosts{65536, 3, 1};
// The highest costs a reader accepts, so that a crafted header cannot exhaust the machine.
inline constexpr BackupKdfCosts kBackupMaxCosts{1024 * 1024, 10, 16};

class BackupFileError : public std::exception {
 public:
  enum class Kind { TooShort, NotABackup, WrongPassword, KeyDerivation, Cipher };

  static BackupFileError too_short();
  static BackupFileError not_a_backup();
  static BackupFileError wrong_password();
  static BackupFileError key_derivation(std::string detail);
  static BackupFileError cipher(std::string detail);

  Kind kind() const { return kind_; }
  // The Dutch text shown to users ("Onjuist backup-wachtwoord", ...).
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  BackupFileError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// A file of at least 8 bytes that begins with either magic counts as encrypted.
bool has_backup_magic(std::string_view bytes);

using BackupKey = std::array<unsigned char, 32>;

// Argon2id (version 0x13) of the password bytes as given, 32 bytes out. Throws
// KeyDerivation when the costs break Argon2's rules or exceed kBackupMaxCosts.
BackupKey derive_backup_key(std::string_view password, std::span<const unsigned char, kBackupSaltSize> salt,
                            const BackupKdfCosts& costs);

// Reads exactly `size` more bytes of a stream into `into`; throws on failure.
using ReadExact = std::function<void(char* into, std::size_t size)>;
// Takes the next piece of output; throws on failure.
using WriteAll = std::function<void(const char* data, std::size_t size)>;

// The encrypted file of `size` plaintext bytes read through `read`, handed to `write` piece by
// piece, with a fresh salt and nonce. With an installation key the file carries it (the second
// layout); without one it has the first. Callers pass a non-empty password. Throws
// KeyDerivation or Cipher, and what the callbacks throw.
void write_encrypted_backup(std::uint64_t size, const ReadExact& read, const WriteAll& write,
                            std::string_view password, const integrations::MasterKey* installation_key,
                            const BackupKdfCosts& costs = kBackupWriterCosts);

// The database of an encrypted file of `size` bytes read through `read`, handed to `write` piece
// by piece as it is decrypted, using the costs its header names. Checks, in order: TooShort,
// NotABackup, KeyDerivation, WrongPassword (a wrong password and a changed byte look the same).
// The pieces are authenticated only when the call returns, so a caller discards everything
// written when it throws. Returns the installation key the file carries (nothing for the first
// layout), which is known whole only then.
std::optional<integrations::MasterKey> read_encrypted_backup(std::uint64_t size, const ReadExact& read,
                                                             const WriteAll& write, std::string_view password);

}  // namespace brevanto::backup
