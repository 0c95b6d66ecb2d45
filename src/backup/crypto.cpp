/*
 * Encrypts a stream under a key derived from a password, and decrypts such a stream again, with
 * all input and output passing through callbacks. The writer draws a salt and nonce, derives the
 * key, completes the header and only then starts the cipher; the reader recovers the same values
 * from the header and rebuilds the same state. One cipher context runs through each call, and both
 * directions must feed it in the same order: header, installation key if carried, database, tag.
 * Every failure found here leaves as a BackupFileError, while exceptions from the callbacks pass
 * through unchanged.
 */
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
// The offsets add up from the front: 8 magic bytes, three 4-byte costs (8 + 12 = 20), the 16-byte
// salt (20 + 16 = 36) and the 12-byte nonce, which ends at 48, kBackupHeaderSize. Stored files
// depend on these positions.
constexpr std::size_t kCostsOffset = 8;
constexpr std::size_t kSaltOffset = 20;
constexpr std::size_t kNonceOffset = 36;
constexpr std::size_t kInstallationKeySize = std::tuple_size_v<integrations::MasterKey>;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Wipes the bytes however the function is left.
template <typename Buffer>
struct Wiped {
  Buffer bytes;
  // OPENSSL_cleanse rather than memset, because a compiler may drop a memset on memory that is
  // about to go away.
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Appends the highest byte first whatever the machine's byte order: 65536 becomes 00 01 00 00.
void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

std::uint32_t get_be32(std::string_view in, std::size_t offset) {
  std::uint32_t v = 0;
  // The cast to unsigned char comes before the widening: where char is signed, a byte of 0x80
  // would otherwise become 0xffffff80 and overwrite the higher bytes already gathered.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[offset + i]);
  return v;
}

// Each failing test throws, so the first broken rule decides the message and later tests can rely
// on earlier ones. Argon2's own rules come first, then the limits of kBackupMaxCosts: 20 lanes
// with enough memory pass the first group and fail the last test.
void check_costs(const BackupKdfCosts& c) {
  const auto fail = [](const std::string& detail) { throw BackupFileError::key_derivation(detail); };
  if (c.lanes < 1 || c.lanes >= 16777216) fail("parallelism " + std::to_string(c.lanes) + " is out of range");
  if (c.passes < 1) fail("time cost must be at least 1");
  // Argon2 needs 8 KiB for each lane, so 4 lanes require at least 32 KiB and 31 is refused.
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

// One piece (at most kBackupPiece bytes) through the cipher, into `out` of the same length.
bool gcm_update(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, std::size_t size, unsigned char* out) {
  int written = 0;
  // The OpenSSL calls count in int; a piece of at most 1 MiB fits. GCM gives back as many bytes as
  // it takes, so any other count is treated as a failure. Success while decrypting says nothing
  // about authenticity, which only the final tag check settles.
  const int n = static_cast<int>(size);
  const int ok = encrypt ? EVP_EncryptUpdate(ctx, out, &written, in, n) : EVP_DecryptUpdate(ctx, out, &written, in, n);
  return ok == 1 && written == n;
}

// Needs the complete 48-byte header, since the nonce is read from inside it. The steps are chained
// with && so that each runs only if the one before succeeded, and the order matters: the cipher is
// chosen first, then the nonce length is set, and only then are key and nonce loaded. An update
// with a null output feeds associated data instead of producing bytes.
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

// A buffer for the pieces of a stream of `size` bytes.
std::string piece_buffer(std::uint64_t size) {
  // The minimum is taken in 64 bits before narrowing. A 5000-byte stream gets 5000 bytes, a 3 MiB
  // stream gets 1 MiB, and an empty stream gets an empty buffer that the piece loops never use.
  return std::string(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBackupPiece)), '\0');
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

bool has_backup_magic(std::string_view data) {
  // substr stops at the end of the data, so input shorter than 8 bytes yields a shorter view that
  // matches neither magic.
  const std::string_view head = data.substr(0, kBackupMagic.size());
  return head == kBackupMagic || head == kBackupWithKeyMagic;
}

BackupKey derive_backup_key(std::string_view password, std::span<const unsigned char, kBackupSaltSize> salt,
                            const BackupKdfCosts& costs) {
  // Runs before Argon2 allocates its memory, because the reader passes costs taken from a header
  // that nothing has authenticated yet.
  check_costs(costs);
  BackupKey key{};
  // Argon2 takes passes before memory, unlike the field order of BackupKdfCosts. The null, 0 pair
  // asks for no encoded text, only the raw key.
  const int rc = argon2_hash(costs.passes, costs.memory_kib, costs.lanes, password.data(), password.size(),
                             salt.data(), salt.size(), key.data(), key.size(), nullptr, 0, Argon2_id,
                             ARGON2_VERSION_13);
  if (rc != ARGON2_OK) throw BackupFileError::key_derivation(argon2_error_message(rc));
  return key;
}

void write_encrypted_backup(std::uint64_t size, const ReadExact& read, const WriteAll& write,
                            std::string_view password, const integrations::MasterKey* installation_key,
                            const BackupKdfCosts& costs) {
  unsigned char salt[kBackupSaltSize];
  unsigned char nonce[kNonceSize];
  // A fresh salt gives each file its own key, and a nonce must not repeat under one key in GCM.
  if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(nonce, sizeof nonce) != 1) {
    throw BackupFileError::cipher("no random bytes available");
  }
  const Wiped<BackupKey> key{derive_backup_key(password, std::span<const unsigned char, kBackupSaltSize>(salt), costs)};

  std::string header(installation_key != nullptr ? kBackupWithKeyMagic : kBackupMagic);
  put_be32(header, costs.memory_kib);
  put_be32(header, costs.passes);
  put_be32(header, costs.lanes);
  header.append(reinterpret_cast<const char*>(salt), sizeof salt);
  header.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  CipherContext ctx = start_gcm(true, key.bytes, header);
  const auto failed = [] { return BackupFileError::cipher("AES-256-GCM encryption failed"); };
  // The first output comes after key derivation and cipher setup, so a failure in either leaves
  // the destination without a byte.
  write(header.data(), header.size());

  if (installation_key != nullptr) {
    unsigned char sealed[kInstallationKeySize];
    if (!gcm_update(ctx.get(), true, installation_key->data(), kInstallationKeySize, sealed)) throw failed();
    write(reinterpret_cast<const char*>(sealed), sizeof sealed);
  }
  Wiped<std::string> in{piece_buffer(size)};
  std::string out = piece_buffer(size);
  for (std::uint64_t left = size; left > 0;) {
    // A stream of 2,500,000 bytes goes through as 1,048,576, 1,048,576 and 402,848.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.bytes.size()));
    read(in.bytes.data(), piece);
    if (!gcm_update(ctx.get(), true, bytes(in.bytes), piece, bytes(out))) throw failed();
    write(out.data(), piece);
    left -= piece;
  }
  unsigned char tag[kBackupTagSize];
  int final_size = 0;
  // Finalising GCM produces no bytes, so `tag` only serves as a valid output pointer; the tag
  // itself can be fetched only afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), tag, &final_size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kBackupTagSize, tag) != 1) {
    throw failed();
  }
  write(reinterpret_cast<const char*>(tag), sizeof tag);
}

std::optional<integrations::MasterKey> read_encrypted_backup(std::uint64_t size, const ReadExact& read,
                                                             const WriteAll& write, std::string_view password) {
  if (size < kBackupMinSize) throw BackupFileError::too_short();
  std::string header(kBackupHeaderSize, '\0');
  read(header.data(), header.size());
  if (!has_backup_magic(header)) throw BackupFileError::not_a_backup();
  const bool carries_key = header.starts_with(kBackupWithKeyMagic);
  // The second layout needs room for the key too: 64 + 32 = 96 bytes. Without this test the
  // subtraction of the key size below could wrap around.
  if (carries_key && size < kBackupMinSize + kInstallationKeySize) throw BackupFileError::too_short();
  const BackupKdfCosts costs{get_be32(header, kCostsOffset), get_be32(header, kCostsOffset + 4),
                             get_be32(header, kCostsOffset + 8)};
  const std::span<const unsigned char, kBackupSaltSize> salt(bytes(header) + kSaltOffset, kBackupSaltSize);
  const Wiped<BackupKey> key{derive_backup_key(password, salt, costs)};
  CipherContext ctx = start_gcm(false, key.bytes, header);

  Wiped<integrations::MasterKey> carried{};
  // What lies between header and tag. A file of 1096 bytes in the second layout starts at 1032 and
  // has 1000 database bytes left once the key is taken off.
  std::uint64_t left = size - kBackupMinSize;
  if (carries_key) {
    unsigned char sealed[kInstallationKeySize];
    read(reinterpret_cast<char*>(sealed), sizeof sealed);
    if (!gcm_update(ctx.get(), false, sealed, sizeof sealed, carried.bytes.data())) {
      throw BackupFileError::wrong_password();
    }
    left -= kInstallationKeySize;
  }
  std::string in = piece_buffer(left);
  // Here the output is the plaintext, so it is the buffer that gets wiped; in the writer it is the
  // input.
  Wiped<std::string> out{piece_buffer(left)};
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
    read(in.data(), piece);
    if (!gcm_update(ctx.get(), false, bytes(in), piece, bytes(out.bytes))) throw BackupFileError::wrong_password();
    write(out.bytes.data(), piece);
    left -= piece;
  }
  unsigned char tag[kBackupTagSize];
  read(reinterpret_cast<char*>(tag), sizeof tag);
  unsigned char no_output[kBackupTagSize];
  int final_size = 0;
  // The loop stopped 16 bytes before the end, so the read above took exactly the tag. It must be
  // set before the final call, which compares it with the one computed over everything fed in.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kBackupTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), no_output, &final_size) != 1) {
    throw BackupFileError::wrong_password();
  }
  if (!carries_key) return std::nullopt;
  return carried.bytes;
}

}  // namespace brevanto::backup
