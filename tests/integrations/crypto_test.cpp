/*
 * Checks how credentials are sealed with AES-256-GCM, how base64 text is read strictly, and how
 * the master key is kept in a file beside the database. The cipher tests use fixed keys and open a
 * sealed value both with the project's own function and with OpenSSL directly, so the stored
 * layout is pinned and not just the round trip. The key tests go through ensure_master_key, which
 * reads the key file, takes over a key from an earlier settings row, or makes a new key. Base64
 * links the two halves, since the key is stored as such text in either place.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "integrations/crypto.h"
#include "integrations/error.h"
#include "support/process.h"
#include "support/test_db.h"

namespace brevanto::integrations {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

MasterKey key_of(std::uint8_t fill) {
  MasterKey key{};
  key.fill(fill);
  return key;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A size below 32 encodes only the start of the key, which gives well-formed text for a key that
// is too short. It must not exceed the 32 bytes of the key.
std::string base64_of(const MasterKey& key, std::size_t size = 32) { return base64_encode(key.data(), size); }

// Decrypts with OpenSSL directly from the documented layout: nonce | ciphertext | tag.
std::string decrypt_by_layout(const MasterKey& key, const Bytes& value) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The 28 bytes are a nonce of 12 and a tag of 16, so the value must be at least that long or the
  // subtraction wraps around. GCM ciphertext is as long as its plain text.
  std::string plain(value.size() - 28, '\0');
  int len = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), value.data());
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, value.data() + 12,
                    static_cast<int>(plain.size()));
  // A copy, because the control call takes a pointer to non-const data. The tag has to be set
  // before the final step, which compares it.
  Bytes tag(value.end() - 16, value.end());
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  // Only this step verifies the tag. The text decrypted before it is unproven, so a mismatch
  // returns a marker instead.
  const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len);
  EVP_CIPHER_CTX_free(ctx);
  return ok == 1 ? plain : "<verification failed>";
}

// Looks for the text anywhere in the message, so a case may give only the part it cares about. An
// exception of another type is not caught here and fails the test.
void expect_crypto_error(const std::function<void()>& fn, const std::string& text) {
  try {
    fn();
    ADD_FAILURE() << "expected: " << text;
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.kind(), IntegrationError::Kind::Crypto);
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

// The plain text has 22 bytes, so the value has 50. Sealing the same text twice must give
// different values, because reusing a nonce under one key breaks GCM; both must still open to the
// same text.
TEST(CredentialCipher, LayoutAndFreshNonce) {
  const MasterKey key = key_of(7);
  const std::string plain = R"({"api_key":"live_abc"})";
  const Bytes first = encrypt_credentials(key, plain);
  const Bytes second = encrypt_credentials(key, plain);
  EXPECT_EQ(first.size(), plain.size() + 28);
  EXPECT_NE(first, second);
  EXPECT_EQ(decrypt_by_layout(key, first), plain);
  EXPECT_EQ(text_of(decrypt_credentials(key, first)), plain);
  EXPECT_EQ(text_of(decrypt_credentials(key, second)), plain);

  // An empty text seals to nonce and tag alone, so 28 bytes is the shortest value that can be
  // opened.
  const Bytes empty = encrypt_credentials(key, "");
  EXPECT_EQ(empty.size(), 28u);
  EXPECT_TRUE(decrypt_credentials(key, empty).empty());
}

TEST(CredentialCipher, RefusesShortChangedAndForeignValues) {
  const MasterKey key = key_of(7);
  // Up to 27 bytes the value cannot hold both nonce and tag, and is refused for its length before
  // any decryption.
  for (std::size_t size : {0, 12, 27}) {
    expect_crypto_error([&] { decrypt_credentials(key, Bytes(size, 1)); }, "ciphertext too short");
  }
  const Bytes value = encrypt_credentials(key, "secret");
  // One flipped bit in any of the three parts must be noticed. The value is 6 + 28 = 34 bytes
  // long, so the positions are 0, 12 and 33.
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, value.size() - 1}) {  // nonce, ciphertext, tag
    Bytes changed = value;
    changed[at] ^= 0x01;
    expect_crypto_error([&] { decrypt_credentials(key, changed); }, "decrypt failed (wrong master-key or corrupt blob)");
  }
  // A wrong key gives the same message as a changed value, since a failed tag does not tell which
  // of the two it was.
  expect_crypto_error([&] { decrypt_credentials(key_of(8), value); },
                      "encryption failed: decrypt failed (wrong master-key or corrupt blob)");
}

TEST(Base64, StrictStandardAlphabet) {
  // The last pair uses both symbols that are neither letter nor digit: + is 62 and / is 63, and
  // their bits join to FB FF BF.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [text, bytes] : good) {
    EXPECT_EQ(text_of(base64_decode(text)), bytes) << text;
    EXPECT_EQ(base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), text);
  }
  // Zh== would give the same byte as Zg==, but its last symbol has a bit set that belongs to no
  // byte; refusing it leaves one spelling for each value. The last text is in the URL alphabet,
  // which is not accepted.
  for (const std::string bad : {"Zg", "Zg=", "Zh==", "Zm9v!", "Z===", "====", "Zg==Zg==", "-_-_"}) {
    expect_crypto_error([&] { base64_decode(bad); }, "base64 decode: ");
  }
}

TEST(Base64, RefusalsSayWhereTheTextIsWrong) {
  // Offsets count from zero and symbols are given as byte values: 33 is the exclamation mark, 61
  // the equals sign and 104 the letter h. In Zg==Zg== the first padding sign is blamed, because
  // more text follows it.
  const std::pair<std::string, std::string> cases[] = {
      {"Zg", "base64 decode: Invalid padding"},
      {"Zm9vY", "base64 decode: Invalid input length: 5"},
      {"Zm9v!AAA", "base64 decode: Invalid symbol 33, offset 4."},
      {"Zg==Zg==", "base64 decode: Invalid symbol 61, offset 2."},
      {"Zh==", "base64 decode: Invalid last symbol 104, offset 1."},
  };
  for (const auto& [text, reason] : cases) {
    try {
      base64_decode(text);
      ADD_FAILURE() << text;
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind(), IntegrationError::Kind::Crypto);
      EXPECT_EQ(e.diagnostic(), "Crypto(\"" + reason + "\")") << text;
    }
  }
}

// Gives every test a database of its own, and so a key file of its own. The file's path comes from
// the same function the project offers, so a test can plant or inspect the very file that
// ensure_master_key uses.
class MasterKeyFile : public ::testing::Test {
 protected:
  void SetUp() override { testing::add_test_companies(db.storage); }
  fs::path key_file() const { return master_key_file(db.storage); }
  std::int64_t legacy_rows() const {
    auto conn = db.storage.acquire();
    return storage::query_int(*conn, "SELECT COUNT(*) FROM settings WHERE key = 'integrations_master_key'");
  }
  void add_legacy_row(const std::string& value) const {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO settings (company_id, key, value) VALUES ('default', 'integrations_master_key', ?1)",
                     value);
  }
  testing::TestDb db;
};

TEST_F(MasterKeyFile, CreatedOnceOwnerOnlyAndReadBack) {
  const MasterKey key = ensure_master_key(db.storage);
  EXPECT_EQ(key_file().parent_path(), fs::path(db.storage.path()).parent_path());
  const std::string text = read_file(key_file());
  // 32 bytes make 11 groups of three, the last one padded, and so 44 characters; the exact size
  // also rules out a line break at the end.
  ASSERT_EQ(text.size(), 44u);
  EXPECT_EQ(base64_decode(text), Bytes(key.begin(), key.end()));
  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(legacy_rows(), 0);
  // The second call must return the stored key and leave the file as it was: a new key would make
  // everything sealed before unreadable.
  EXPECT_EQ(ensure_master_key(db.storage), key);
  EXPECT_EQ(read_file(key_file()), text);
  // Only the key file is left in the folder: no temporary file stays behind.
  for (const auto& entry : fs::directory_iterator(key_file().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
  }
}

TEST_F(MasterKeyFile, TrailingLineBreakIsAccepted) {
  const MasterKey key = key_of(3);
  // The stream is a temporary, so the file is written and closed before the next line reads it.
  std::ofstream(key_file()) << base64_of(key) << "\n";
  EXPECT_EQ(ensure_master_key(db.storage), key);
}

TEST_F(MasterKeyFile, EarlierSettingsRowMovesToTheFile) {
  const MasterKey old_key = key_of(42);
  // Sealed before the move, so that opening it at the end shows that credentials stored under the
  // old key survive.
  const Bytes sealed = encrypt_credentials(old_key, "token");
  add_legacy_row(base64_of(old_key));
  const MasterKey key = ensure_master_key(db.storage);
  EXPECT_EQ(key, old_key);
  EXPECT_EQ(legacy_rows(), 0);
  EXPECT_EQ(base64_decode(read_file(key_file())), Bytes(old_key.begin(), old_key.end()));
  EXPECT_EQ(text_of(decrypt_credentials(key, sealed)), "token");
}

TEST_F(MasterKeyFile, UnusableStoredKeysAreRefused) {
  const MasterKey short_key = key_of(1);
  const std::string sixteen = base64_of(short_key, 16);
  // The first text is valid base64 of only 16 bytes, so it passes the decoder and fails on its
  // length; the other two fail in the decoder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {sixteen, "master-key has wrong length 16 (expected 32)"},
      {"not base64!", "base64 decode: "},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "base64 decode: "},  // padding missing
  };
  for (const auto& [stored, text] : cases) {
    std::ofstream(key_file(), std::ios::trunc) << stored;
    expect_crypto_error([&] { ensure_master_key(db.storage); }, text);
  }
  // With the file gone, the settings row is the source. A bad row must neither reach the file nor
  // be deleted, and no new key may quietly take its place.
  fs::remove(key_file());
  add_legacy_row(sixteen);
  expect_crypto_error([&] { ensure_master_key(db.storage); }, "master-key has wrong length 16");
  EXPECT_FALSE(fs::exists(key_file()));
  EXPECT_EQ(legacy_rows(), 1);
}

TEST_F(MasterKeyFile, RacingStartsEndWithOneKey) {
  // Sized beforehand, so each thread writes to its own element and the vector never moves.
  std::vector<MasterKey> keys(8);
  {
    // The threads are joined when this vector leaves the inner scope, so all keys are in place
    // before they are compared.
    std::vector<std::jthread> starts;
    for (MasterKey& k : keys) starts.emplace_back([&] { k = ensure_master_key(db.storage); });
  }
  for (const MasterKey& k : keys) EXPECT_EQ(k, keys.front());
  EXPECT_EQ(base64_decode(read_file(key_file())), Bytes(keys.front().begin(), keys.front().end()));
}

}  // namespace
}  // namespace brevanto::integrations
