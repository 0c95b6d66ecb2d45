#pragma once
// The encrypted backup file: a 48-byte header (magic "BKHBAK01", the Argon2id costs as
// big-endian 32-bit numbers, a 16-byte salt and a 12-byte nonce), then the database bytes
// under AES-256-GCM with the whole header as associated data, then the 16-byte tag.
// Stored files depend on this layout. Byte buffers are std::string.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brevanto::backup {

inline constexpr std::string_view kBackupMagic = "BKHBAK01";
inline constexpr std::size_t kBackupHeaderSize = 48;
inline constexpr std::size_t kBackupSaltSize = 16;
inline constexpr std::size_t kBackupTagSize = 16;
// Header plus tag: the shortest valid file (an empty plaintext).
inline constexpr std::size_t kBackupMinSize = kBackupHeaderSize + kBackupTagSize;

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

// A file of at least 8 bytes that begins with the magic counts as encrypted.
bool has_backup_magic(std::string_view bytes);

using BackupKey = std::array<unsigned char, 32>;

// Argon2id (version 0x13) of the password bytes as given, 32 bytes out. Throws
// KeyDerivation when the costs break Argon2's rules or exceed kBackupMaxCosts.
BackupKey derive_backup_key(std::string_view password, std::span<const unsigned char, kBackupSaltSize> salt,
                            const BackupKdfCosts& costs);

// The complete encrypted file, with a fresh salt and nonce and the writer's costs. Callers
// pass a non-empty password. Throws KeyDerivation or Cipher.
std::string write_encrypted_backup(std::string_view plaintext, std::string_view password);
// The same with other costs: files that other writers made, and fast tests.
std::string write_encrypted_backup(std::string_view plaintext, std::string_view password,
                                   const BackupKdfCosts& costs);

// The plaintext of an encrypted file, using the costs its header names. Checks, in order:
// TooShort, NotABackup, KeyDerivation, WrongPassword (a wrong password and a changed byte
// look the same). No partial plaintext is ever returned.
std::string read_encrypted_backup(std::string_view file, std::string_view password);

// Reads exactly `size` more bytes of a stream into `into`; throws on failure.
using ReadExact = std::function<void(char* into, std::size_t size)>;
// Takes the next piece of output; throws on failure.
using WriteAll = std::function<void(const char* data, std::size_t size)>;

// read_encrypted_backup over a file of `size` bytes read through `read`, the plaintext handed
// to `write` piece by piece as it is decrypted, so a file of any size costs a small buffer.
// The same checks in the same order; the pieces are authenticated only when the call returns,
// so a caller discards everything written when it throws.
void read_encrypted_backup(std::uint64_t size, const ReadExact& read, const WriteAll& write,
                           std::string_view password);

}  // namespace brevanto::backup
