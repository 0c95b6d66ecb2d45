#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "backup/crypto.h"

namespace brevanto::backup {
namespace {

// The lowest costs Argon2 allows: fast files for the tests that only look at the layout.
constexpr BackupKdfCosts kCheap{8, 1, 1};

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

TEST(BackupCrypto, WriterRoundTripsWithItsFixedCostsAndFreshSaltAndNonce) {
  const std::string plaintext = std::string("SQLite format 3\0", 16) + std::string(5000, 'x');
  const std::string password = " geheim wachtwoord ";  // used exactly as given, blanks included

  const std::string a = write_encrypted_backup(plaintext, password);
  const std::string b = write_encrypted_backup(plaintext, password);

  ASSERT_EQ(a.size(), plaintext.size() + 64);
  EXPECT_EQ(a.substr(0, 8), "BKHBAK01");
  EXPECT_EQ(a.substr(8, 12), std::string("\x00\x01\x00\x00\x00\x00\x00\x03\x00\x00\x00\x01", 12));
  EXPECT_NE(a.substr(20, 28), b.substr(20, 28));  // salt and nonce
  EXPECT_NE(a, b);
  EXPECT_EQ(read_encrypted_backup(a, password), plaintext);
  EXPECT_EQ(read_encrypted_backup(b, password), plaintext);
  EXPECT_EQ(kind_of([&] { read_encrypted_backup(a, "geheim wachtwoord"); }), BackupFileError::Kind::WrongPassword);
}

TEST(BackupCrypto, EmptyPlaintextMakesTheShortestFile) {
  const std::string file = write_encrypted_backup("", "pw", kCheap);
  ASSERT_EQ(file.size(), 64u);
  EXPECT_EQ(read_encrypted_backup(file, "pw"), "");
}

TEST(BackupCrypto, OtherCostsWithinTheRulesAreReadFromTheHeader) {
  const std::string file = write_encrypted_backup("data", "pw", {4096, 1, 2});
  EXPECT_EQ(file.substr(8, 12), std::string("\x00\x00\x10\x00\x00\x00\x00\x01\x00\x00\x00\x02", 12));
  EXPECT_EQ(read_encrypted_backup(file, "pw"), "data");
}

TEST(BackupCrypto, ReaderRefusesShortAndForeignFilesFirst) {
  std::string text;
  std::string short_file = "BKHBAK01" + std::string(55, '\0');
  EXPECT_EQ(kind_of([&] { read_encrypted_backup(short_file, "pw"); }, &text), BackupFileError::Kind::TooShort);
  EXPECT_EQ(text, "Backup-bestand is te kort om geldig te zijn");

  const std::string sqlite_file = std::string("SQLite format 3\0", 16) + std::string(4080, '\0');
  EXPECT_EQ(kind_of([&] { read_encrypted_backup(sqlite_file, "pw"); }, &text), BackupFileError::Kind::NotABackup);
  EXPECT_EQ(text, "Niet een geldige Brevanto-backup");

  std::string file = write_encrypted_backup("data", "pw", kCheap);
  file[7] = '2';
  EXPECT_EQ(kind_of([&] { read_encrypted_backup(file, "pw"); }), BackupFileError::Kind::NotABackup);
}

TEST(BackupCrypto, AnyChangedByteFromTheSaltOnIsAWrongPassword) {
  const std::string plaintext(100, 'p');
  const std::string file = write_encrypted_backup(plaintext, "pw", kCheap);
  std::string text;
  // Salt, nonce, first and last ciphertext byte, first and last tag byte, and a cost
  // byte that still obeys the rules (memory 8 KiB becomes 9 KiB).
  for (std::size_t offset : {20u, 35u, 36u, 47u, 48u, 147u, 148u, 163u, 11u}) {
    SCOPED_TRACE(offset);
    std::string changed = file;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
    EXPECT_EQ(kind_of([&] { read_encrypted_backup(changed, "pw"); }, &text), BackupFileError::Kind::WrongPassword);
    EXPECT_EQ(text, "Onjuist backup-wachtwoord");
  }
}

TEST(BackupCrypto, CostsOutsideTheRulesOrCapsFailKeyDerivationBeforeAnyWork) {
  const std::string file = write_encrypted_backup("data", "pw", kCheap);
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
    EXPECT_EQ(kind_of([&] { read_encrypted_backup(crafted, "pw"); }, &text), BackupFileError::Kind::KeyDerivation);
    EXPECT_EQ(text.rfind("Key derivation mislukt: ", 0), 0u) << text;
  }
}

TEST(BackupCrypto, MagicTest) {
  EXPECT_TRUE(has_backup_magic("BKHBAK01"));
  EXPECT_TRUE(has_backup_magic("BKHBAK01 and more"));
  EXPECT_FALSE(has_backup_magic("BKHBAK0"));
  EXPECT_FALSE(has_backup_magic("BKHBAK02xxxxxxxx"));
  EXPECT_FALSE(has_backup_magic(""));
}

// The streamed reader gives what the whole-file reader gives, over pieces of any size, and
// refuses what it refuses.
TEST(BackupCrypto, TheStreamedReaderMatchesTheWholeFileReader) {
  std::string plaintext = std::string("SQLite format 3\0", 16);
  for (int i = 0; plaintext.size() < 3 * 1024 * 1024 + 5; ++i) plaintext += std::to_string(i) + ",";
  const std::string file = write_encrypted_backup(plaintext, "geheim", kCheap);
  const auto streamed = [](const std::string& bytes, const std::string& password) {
    std::size_t at = 0;
    std::string out;
    read_encrypted_backup(
        bytes.size(),
        [&](char* into, std::size_t n) {
          if (at + n > bytes.size()) throw std::runtime_error("past the end");
          std::copy_n(bytes.data() + at, n, into);
          at += n;
        },
        [&](const char* data, std::size_t n) { out.append(data, n); }, password);
    EXPECT_EQ(at, bytes.size());
    return out;
  };
  EXPECT_EQ(streamed(file, "geheim"), plaintext);
  EXPECT_EQ(read_encrypted_backup(file, "geheim"), plaintext);

  std::string tampered = file;
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_EQ(kind_of([&] { streamed(tampered, "geheim"); }), BackupFileError::Kind::WrongPassword);
  EXPECT_EQ(kind_of([&] { streamed(file, "fout"); }), BackupFileError::Kind::WrongPassword);
  EXPECT_EQ(kind_of([&] { streamed(file.substr(0, 63), "geheim"); }), BackupFileError::Kind::TooShort);
  EXPECT_EQ(kind_of([&] { streamed("BKHBAK02" + file.substr(8), "geheim"); }), BackupFileError::Kind::NotABackup);
}

}  // namespace
}  // namespace brevanto::backup
