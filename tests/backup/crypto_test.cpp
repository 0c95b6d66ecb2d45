#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"

namespace brevanto::backup {
namespace {

using testing::open_backup;
using testing::seal_backup;

// The lowest costs Argon2 allows: fast files for the tests that only look at the layout.
constexpr BackupKdfCosts kCheap{8, 1, 1};

integrations::MasterKey sample_key() {
  integrations::MasterKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(200 - i);
  return key;
}

BackupFileError::Kind kind_of(const std::function<void()>& fn, std::string* text = nullptr) {
  try {
    fn();
  } catch (const BackupFileError& e) {
    if (text != nullptr) *text = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no BackupFileError";
  return BackupFileError::Kind::Cipher;
}

void put_be32(std::string& file, std::size_t offset, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) file[offset + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(BackupCrypto, TheWriterCarriesTheInstallationKeyWithItsFixedCostsAndFreshSaltAndNonce) {
  const std::string plaintext = std::string("SQLite format 3\0", 16) + std::string(5000, 'x');
  const std::string password = " geheim wachtwoord ";  // used exactly as given, blanks included
  const integrations::MasterKey key = sample_key();

  const std::string a = seal_backup(plaintext, password, kBackupWriterCosts, &key);
  const std::string b = seal_backup(plaintext, password, kBackupWriterCosts, &key);

  ASSERT_EQ(a.size(), plaintext.size() + 64 + 32);
  EXPECT_EQ(a.substr(0, 8), "BKHBAK02");
  EXPECT_EQ(a.substr(8, 12), std::string("\x00\x01\x00\x00\x00\x00\x00\x03\x00\x00\x00\x01", 12));
  EXPECT_NE(a.substr(20, 28), b.substr(20, 28));  // salt and nonce
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find(std::string(key.begin(), key.end())), std::string::npos);  // the key is sealed too
  for (const std::string& file : {a, b}) {
    std::optional<integrations::MasterKey> carried;
    EXPECT_EQ(open_backup(file, password, &carried), plaintext);
    EXPECT_EQ(carried, key);
  }
  EXPECT_EQ(kind_of([&] { open_backup(a, "geheim wachtwoord"); }), BackupFileError::Kind::WrongPassword);
}

// Files of the earlier layout, without a key, are still read: this one was written by the
// earlier release's writer.
TEST(BackupCrypto, AFileOfTheEarlierLayoutIsStillRead) {
  const std::string earlier = from_hex(
      "424b4842414b3031000000080000000100000001e7c0293f9558cc7431b01688186c9793361b5c6b805ff9df4edfe5c9ce2266"
      "4754baafcea85f65646cb1ce9e19e97b051cadbd1001575919718c1d46c116f8ab00c2eb1fdb35368d13a7786a6d9881862aee"
      "7e3e858f9698359f39");
  std::optional<integrations::MasterKey> carried = sample_key();
  EXPECT_EQ(open_backup(earlier, "pw", &carried), std::string("SQLite format 3\0written by the earlier release", 47));
  EXPECT_EQ(carried, std::nullopt);

  const std::string without_key = seal_backup("data", "pw", kCheap);
  EXPECT_EQ(without_key.substr(0, 8), "BKHBAK01");
  EXPECT_EQ(without_key.size(), 4u + 64);
  EXPECT_EQ(open_backup(without_key, "pw"), "data");
}

TEST(BackupCrypto, EmptyPlaintextMakesTheShortestFiles) {
  const std::string file = seal_backup("", "pw", kCheap);
  ASSERT_EQ(file.size(), 64u);
  EXPECT_EQ(open_backup(file, "pw"), "");
  const integrations::MasterKey key = sample_key();
  const std::string with_key = seal_backup("", "pw", kCheap, &key);
  ASSERT_EQ(with_key.size(), 96u);
  std::optional<integrations::MasterKey> carried;
  EXPECT_EQ(open_backup(with_key, "pw", &carried), "");
  EXPECT_EQ(carried, key);
}

TEST(BackupCrypto, OtherCostsWithinTheRulesAreReadFromTheHeader) {
  const std::string file = seal_backup("data", "pw", {4096, 1, 2});
  EXPECT_EQ(file.substr(8, 12), std::string("\x00\x00\x10\x00\x00\x00\x00\x01\x00\x00\x00\x02", 12));
  EXPECT_EQ(open_backup(file, "pw"), "data");
}

TEST(BackupCrypto, ReaderRefusesShortAndForeignFilesFirst) {
  std::string text;
  const std::string short_file = "BKHBAK01" + std::string(55, '\0');
  EXPECT_EQ(kind_of([&] { open_backup(short_file, "pw"); }, &text), BackupFileError::Kind::TooShort);
  EXPECT_EQ(text, "Backup-bestand is te kort om geldig te zijn");
  // A file of the second layout has room for the key besides header and tag.
  const std::string no_room_for_the_key = "BKHBAK02" + std::string(87, '\0');
  EXPECT_EQ(kind_of([&] { open_backup(no_room_for_the_key, "pw"); }), BackupFileError::Kind::TooShort);

  const std::string sqlite_file = std::string("SQLite format 3\0", 16) + std::string(4080, '\0');
  EXPECT_EQ(kind_of([&] { open_backup(sqlite_file, "pw"); }, &text), BackupFileError::Kind::NotABackup);
  EXPECT_EQ(text, "Niet een geldige Brevanto-backup");

  std::string file = seal_backup("data", "pw", kCheap);
  file[7] = '3';
  EXPECT_EQ(kind_of([&] { open_backup(file, "pw"); }), BackupFileError::Kind::NotABackup);
}

TEST(BackupCrypto, AnyChangedByteFromTheSaltOnIsAWrongPassword) {
  const std::string plaintext(100, 'p');
  const integrations::MasterKey key = sample_key();
  struct Layout {
    std::string file;
    std::vector<std::size_t> offsets;
  };
  // Salt, nonce, first and last byte of the key and of the ciphertext, first and last tag byte,
  // and a cost byte that still obeys the rules (memory 8 KiB becomes 9 KiB); the first layout
  // changed to the second.
  const Layout layouts[] = {
      {seal_backup(plaintext, "pw", kCheap), {20, 35, 36, 47, 48, 147, 148, 163, 11, 7}},
      {seal_backup(plaintext, "pw", kCheap, &key), {20, 47, 48, 79, 80, 179, 180, 195, 11, 7}},
  };
  std::string text;
  for (const Layout& layout : layouts) {
    for (std::size_t offset : layout.offsets) {
      SCOPED_TRACE(::testing::Message() << layout.file.substr(0, 8) << " at " << offset);
      std::string changed = layout.file;
      changed[offset] = static_cast<char>(changed[offset] ^ (offset == 7 ? 0x03 : 0x01));  // '1' <-> '2'
      EXPECT_EQ(kind_of([&] { open_backup(changed, "pw"); }, &text), BackupFileError::Kind::WrongPassword);
      EXPECT_EQ(text, "Onjuist backup-wachtwoord");
    }
  }
}

TEST(BackupCrypto, CostsOutsideTheRulesOrCapsFailKeyDerivationBeforeAnyWork) {
  const std::string file = seal_backup("data", "pw", kCheap);
  const BackupKdfCosts cases[] = {
      {64, 1, 0},                // no lane
      {8, 1, 2},                 // less than 8 KiB per lane
      {4, 1, 1},                 // below 8 KiB
      {8, 0, 1},                 // no pass
      {1024 * 1024 + 1, 1, 1},   // over 1 GiB
      {0xFFFFFFFF, 1, 1},        // a crafted header asking for 4 TiB
      {8, 11, 1},                // more than 10 passes
      {8 * 17, 1, 17},           // more than 16 lanes
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.memory_kib << "/" << c.passes << "/" << c.lanes);
    std::string crafted = file;
    put_be32(crafted, 8, c.memory_kib);
    put_be32(crafted, 12, c.passes);
    put_be32(crafted, 16, c.lanes);
    std::string text;
    EXPECT_EQ(kind_of([&] { open_backup(crafted, "pw"); }, &text), BackupFileError::Kind::KeyDerivation);
    EXPECT_EQ(text.rfind("Key derivation mislukt: ", 0), 0u) << text;
  }
}

TEST(BackupCrypto, MagicTest) {
  EXPECT_TRUE(has_backup_magic("BKHBAK01"));
  EXPECT_TRUE(has_backup_magic("BKHBAK01 and more"));
  EXPECT_TRUE(has_backup_magic("BKHBAK02xxxxxxxx"));
  EXPECT_FALSE(has_backup_magic("BKHBAK0"));
  EXPECT_FALSE(has_backup_magic("BKHBAK03xxxxxxxx"));
  EXPECT_FALSE(has_backup_magic(""));
}

// A file several times larger than the pieces goes through both ways in pieces of at most
// kBackupPiece bytes: what the writer and the reader hold at once does not grow with the file.
TEST(BackupCrypto, LargeFilesGoThroughInBoundedPieces) {
  std::string plaintext = std::string("SQLite format 3\0", 16);
  for (int i = 0; plaintext.size() < 3 * kBackupPiece + 5; ++i) plaintext += std::to_string(i) + ",";
  const integrations::MasterKey key = sample_key();
  std::size_t largest = 0;
  const auto piece = [&](std::size_t n) {
    largest = std::max(largest, n);
    return n;
  };

  std::string file;
  std::size_t at = 0;
  write_encrypted_backup(
      plaintext.size(),
      [&](char* into, std::size_t n) {
        std::copy_n(plaintext.data() + at, piece(n), into);
        at += n;
      },
      [&](const char* data, std::size_t n) { file.append(data, piece(n)); }, "geheim", &key, kCheap);
  EXPECT_EQ(at, plaintext.size());
  EXPECT_EQ(largest, kBackupPiece);

  largest = 0;
  at = 0;
  std::string out;
  const auto carried = read_encrypted_backup(
      file.size(),
      [&](char* into, std::size_t n) {
        ASSERT_LE(at + n, file.size());
        std::copy_n(file.data() + at, piece(n), into);
        at += n;
      },
      [&](const char* data, std::size_t n) { out.append(data, piece(n)); }, "geheim");
  EXPECT_EQ(at, file.size());
  EXPECT_EQ(largest, kBackupPiece);
  EXPECT_EQ(out, plaintext);
  EXPECT_EQ(carried, key);
}

// A damaged tag is only seen at the end: every piece was handed on, and the reader refuses
// the whole, so its caller keeps nothing of it.
TEST(BackupCrypto, ADamagedTagFailsTheWholeFileAfterThePieces) {
  const std::string plaintext(2 * kBackupPiece + 100, 'd');
  const integrations::MasterKey key = sample_key();
  std::string file = seal_backup(plaintext, "geheim", kCheap, &key);
  file.back() = static_cast<char>(file.back() ^ 0x40);
  EXPECT_EQ(kind_of([&] { open_backup(file, "geheim"); }), BackupFileError::Kind::WrongPassword);
  EXPECT_EQ(kind_of([&] { open_backup(file.substr(0, 63), "geheim"); }), BackupFileError::Kind::TooShort);
}

}  // namespace
}  // namespace brevanto::backup
