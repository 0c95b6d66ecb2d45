#pragma once
// The integrations master key and the credential cipher. The key (32 random bytes) lives in
// a file beside the database, readable by the server's account alone, so that neither the
// database nor a backup of it holds the key. Credentials are stored as
// nonce (12 bytes) | AES-256-GCM ciphertext | tag (16 bytes), without associated data.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::integrations {

using MasterKey = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

// The key file in the database's folder.
inline constexpr std::string_view kMasterKeyFileName = "integrations_master.key";
std::filesystem::path master_key_file(const storage::SqliteStorage& storage);
std::filesystem::path master_key_file(const std::filesystem::path& database_path);

// The Base64 text a key file holds.
std::string master_key_text(const MasterKey& key);

// Reads the key file; else moves an earlier "integrations_master_key" settings row of company
// "default" into a new key file (and deletes the row); else creates a fresh key. Throws
// IntegrationError (Storage or Crypto); never logs the key.
MasterKey ensure_master_key(const storage::SqliteStorage& storage);

// Throws IntegrationError Crypto.
Bytes encrypt_credentials(const MasterKey& key, std::string_view plaintext);
Bytes decrypt_credentials(const MasterKey& key, const Bytes& value);

// The stored form of a secret text in a text column: "enc:" followed by the Base64 of
// encrypt_credentials over it. A stored text without the prefix is an older secret kept in
// clear, which its reader still takes as it stands.
inline constexpr std::string_view kSealedPrefix = "enc:";
inline bool is_sealed_text(std::string_view stored) { return stored.starts_with(kSealedPrefix); }
std::string seal_text(const MasterKey& key, std::string_view plaintext);
// The plaintext of a sealed text; throws IntegrationError Crypto when it has no prefix, is no
// Base64 or does not open under the key.
std::string open_sealed_text(const MasterKey& key, std::string_view sealed);

// Standard Base64 with "=" padding. Decoding is strict (alphabet, padding, unused bits zero)
// and throws IntegrationError Crypto "base64 decode: ..." on any fault.
std::string base64_encode(const std::uint8_t* data, std::size_t size);
Bytes base64_decode(std::string_view text);

}  // namespace brevanto::integrations
