#include "backup/crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace brevanto::backup {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kCostsOffset = 8;
constexpr std::size_t kSaltOffset = 20;
constexpr std::size_t kNonceOffset = 36;
// EVP takes int lengths: large databases go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Wipes the key however the function is left.
struct KeyGuard {
  BackupKey key;
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

std::uint32_t get_be32(std::string_view in, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[offset + i]);
  return v;
}

void check_costs(const BackupKdfCosts& c) {
  const auto fail = [](const std::string& detail) { throw BackupFileError::key_derivation(detail); };
  if (c.lanes < 1 || c.lanes >= 16777216) fail("parallelism " + std::to_string(c.lanes) + " is out of range");
  if (c.passes < 1) fail("time cost must be at least 1");
  if (c.memory_kib < 8 || std::uint64_t{c.memory_kib} < 8 * std::uint64_t{c.lanes}) {
    fail("memory cost " + std::to_string(c.memory_kib) + " KiB is below 8 KiB per lane");
  }
  if (c.memory_kib > kBackupMaxCosts.memory_kib) {
    fail("memory cost " + std::to_string(c.memory_kib) + " KiB is above the limit of " +
         std::to_string(kBackupMaxCosts.memory_kib) + " KiB");
  }
  if (c.passes > kBackupMaxCosts.passes) {
    fail("time cost " + std::to_string(c.passes) + " is above the limit of " + std::to_string(kBackupMaxCosts.passes));
  }
  if (c.lanes > kBackupMaxCosts.lanes) {
    fail("parallelism " + std::to_string(c.lanes) + " is above the limit of " + std::to_string(kBackupMaxCosts.lanes));
  }
}

// Runs the GCM update over `in` into `out` (same length), piece by piece.
bool gcm_update(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, std::size_t size, unsigned char* out) {
  for (std::size_t done = 0; done < size;) {
    const int piece = static_cast<int>(std::min(kChunk, size - done));
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, in + done, piece)
                           : EVP_DecryptUpdate(ctx, out + done, &written, in + done, piece);
    if (ok != 1 || written != piece) return false;
    done += static_cast<std::size_t>(piece);
  }
  return true;
}

CipherContext start_gcm(bool encrypt, const BackupKey& key, std::string_view file_header) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const auto* nonce = bytes(file_header) + kNonceOffset;
  int ignored = 0;
  const bool ok =
      ctx && (encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                      : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      (encrypt ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce)
               : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce)) == 1 &&
      // The whole header is associated data: changed costs, salt or nonce fail the tag.
      (encrypt ? EVP_EncryptUpdate(ctx.get(), nullptr, &ignored, bytes(file_header), kBackupHeaderSize)
               : EVP_DecryptUpdate(ctx.get(), nullptr, &ignored, bytes(file_header), kBackupHeaderSize)) == 1;
  if (!ok) throw BackupFileError::cipher("AES-256-GCM could not be set up");
  return ctx;
}

}  // namespace

BackupFileError BackupFileError::too_short() {
  return {Kind::TooShort, "Backup-bestand is te kort om geldig te zijn"};
}
BackupFileError BackupFileError::not_a_backup() { return {Kind::NotABackup, "Niet een geldige Brevanto-backup"}; }
BackupFileError BackupFileError::wrong_password() { return {Kind::WrongPassword, "Onjuist backup-wachtwoord"}; }
BackupFileError BackupFileError::key_derivation(std::string detail) {
  return {Kind::KeyDerivation, "Key derivation mislukt: " + detail};
}
BackupFileError BackupFileError::cipher(std::string detail) {
  return {Kind::Cipher, "Decrypt/encrypt mislukt: " + detail};
}

bool has_backup_magic(std::string_view data) { return data.substr(0, kBackupMagic.size()) == kBackupMagic; }

BackupKey derive_backup_key(std::string_view password, std::span<const unsigned char, kBackupSaltSize> salt,
                            const BackupKdfCosts& costs) {
  check_costs(costs);
  BackupKey key{};
  const int rc = argon2_hash(costs.passes, costs.memory_kib, costs.lanes, password.data(), password.size(),
                             salt.data(), salt.size(), key.data(), key.size(), nullptr, 0, Argon2_id,
                             ARGON2_VERSION_13);
  if (rc != ARGON2_OK) throw BackupFileError::key_derivation(argon2_error_message(rc));
  return key;
}

std::string write_encrypted_backup(std::string_view plaintext, std::string_view password) {
  return write_encrypted_backup(plaintext, password, kBackupWriterCosts);
}

std::string write_encrypted_backup(std::string_view plaintext, std::string_view password,
                                   const BackupKdfCosts& costs) {
  unsigned char salt[kBackupSaltSize];
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(nonce, sizeof nonce) != 1) {
    throw BackupFileError::cipher("no random bytes available");
  }
  const KeyGuard guard{derive_backup_key(password, std::span<const unsigned char, kBackupSaltSize>(salt), costs)};

  std::string file;
  file.reserve(kBackupMinSize + plaintext.size());
  file.append(kBackupMagic);
  put_be32(file, costs.memory_kib);
  put_be32(file, costs.passes);
  put_be32(file, costs.lanes);
  file.append(reinterpret_cast<const char*>(salt), sizeof salt);
  file.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  file.resize(kBackupMinSize + plaintext.size());

  CipherContext ctx = start_gcm(true, guard.key, file);
  unsigned char* out = bytes(file) + kBackupHeaderSize;
  int final_size = 0;
  if (!gcm_update(ctx.get(), true, bytes(plaintext), plaintext.size(), out) ||
      EVP_EncryptFinal_ex(ctx.get(), out + plaintext.size(), &final_size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kBackupTagSize, out + plaintext.size()) != 1) {
    throw BackupFileError::cipher("AES-256-GCM encryption failed");
  }
  return file;
}

std::string read_encrypted_backup(std::string_view file, std::string_view password) {
  if (file.size() < kBackupMinSize) throw BackupFileError::too_short();
  if (!has_backup_magic(file)) throw BackupFileError::not_a_backup();
  const BackupKdfCosts costs{get_be32(file, kCostsOffset), get_be32(file, kCostsOffset + 4),
                             get_be32(file, kCostsOffset + 8)};
  const std::span<const unsigned char, kBackupSaltSize> salt(bytes(file) + kSaltOffset, kBackupSaltSize);
  const KeyGuard guard{derive_backup_key(password, salt, costs)};

  const std::size_t size = file.size() - kBackupMinSize;
  const unsigned char* ciphertext = bytes(file) + kBackupHeaderSize;
  std::string plaintext(size, '\0');
  CipherContext ctx = start_gcm(false, guard.key, file.substr(0, kBackupHeaderSize));
  int final_size = 0;
  const bool ok =
      gcm_update(ctx.get(), false, ciphertext, size, bytes(plaintext)) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kBackupTagSize, const_cast<unsigned char*>(ciphertext + size)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + size, &final_size) == 1;
  if (!ok) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    throw BackupFileError::wrong_password();
  }
  return plaintext;
}

void read_encrypted_backup(std::uint64_t size, const ReadExact& read, const WriteAll& write,
                           std::string_view password) {
  if (size < kBackupMinSize) throw BackupFileError::too_short();
  std::string header(kBackupHeaderSize, '\0');
  read(header.data(), header.size());
  if (!has_backup_magic(header)) throw BackupFileError::not_a_backup();
  const BackupKdfCosts costs{get_be32(header, kCostsOffset), get_be32(header, kCostsOffset + 4),
                             get_be32(header, kCostsOffset + 8)};
  const std::span<const unsigned char, kBackupSaltSize> salt(bytes(header) + kSaltOffset, kBackupSaltSize);
  const KeyGuard guard{derive_backup_key(password, salt, costs)};

  CipherContext ctx = start_gcm(false, guard.key, header);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string in(kPiece, '\0');
  std::string out(kPiece, '\0');
  struct Wipe {
    std::string& buffer;
    ~Wipe() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
  } wipe{out};
  for (std::uint64_t left = size - kBackupMinSize; left > 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
    read(in.data(), piece);
    if (!gcm_update(ctx.get(), false, bytes(in), piece, bytes(out))) throw BackupFileError::wrong_password();
    write(out.data(), piece);
    left -= piece;
  }
  unsigned char tag[kBackupTagSize];
  read(reinterpret_cast<char*>(tag), sizeof tag);
  int final_size = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kBackupTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(out), &final_size) != 1) {
    throw BackupFileError::wrong_password();
  }
}

}  // namespace brevanto::backup
