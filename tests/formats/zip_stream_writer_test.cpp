// The streaming ZIP writer against the in-memory one (the archive library's own output): entries
// up to one piece give the same bytes, however the content arrives; larger ones, deflated in
// pieces on several threads, give the same bytes on every run and read back whole by other
// readers; names the library refuses are refused alike; an entry taken back leaves no trace.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/spool_file.h"
#include "formats/zip/deflate_blocks.h"
#include "formats/zip/stream_writer.h"
#include "formats/zip/writer.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"

namespace brevanto::formats::zip {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string in_memory(const Entries& entries) {
  ZipWriter writer;
  for (const auto& [name, content] : entries) EXPECT_FALSE(writer.add(name, content)) << name;
  auto result = writer.finish();
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

// The entries streamed in pieces of the given size (0: whole).
std::string streamed(const Entries& entries, std::size_t piece) {
  testing::TempDir dir;
  core::SpoolFile file(dir.path());
  ZipStreamWriter writer(file);
  for (const auto& [name, content] : entries) {
    EXPECT_FALSE(writer.begin(name)) << name;
    std::string_view rest = content;
    while (!rest.empty()) {
      const std::size_t n = piece == 0 ? rest.size() : std::min(piece, rest.size());
      writer.write(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    EXPECT_FALSE(writer.end()) << name;
  }
  EXPECT_FALSE(writer.finish());
  return file.read_all();
}

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

std::string ledger_text(int lines) {
  std::string out;
  for (std::int64_t i = 0; i < lines; ++i) out += "<amnt>" + std::to_string(i * 7919 % 100003) + ".50</amnt>\n";
  return out;
}

TEST(ZipStreamWriter, GivesTheBytesOfTheInMemoryWriter) {
  Entries many;
  for (int i = 0; i < 70'000; ++i) many.emplace_back("f" + std::to_string(i), std::to_string(i));  // ZIP64 count
  const struct {
    const char* name;
    Entries entries;
  } cases[] = {
      {"one small entry", {{"a.txt", "hello hello hello"}}},
      {"an empty entry and an empty array", {{"empty.txt", ""}, {"budgets.json", "[]"}}},
      {"content that does not compress", {{"scan.pdf", random_bytes(200'000)}}},
      {"a text over many deflate blocks", {{"xaf-2025.xml", ledger_text(10'000)}, {"README.txt", "x\n"}}},
      {"exactly one piece", {{"piece.txt", ledger_text(20'000).substr(0, kPiece)}}},
      {"a name with letters beyond ASCII", {{"documents/7__\xc3\xa9t\xc3\xa9 bon.pdf", "pdf"}}},
      {"a name with a tab and a DEL", {{"a\tb\x7f", "x"}}},
      {"65,535 entries and more", many},
  };
  for (const auto& c : cases) {
    const std::string expected = in_memory(c.entries);
    ASSERT_FALSE(expected.empty()) << c.name;
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
      std::size_t total = 0;
      for (const auto& e : c.entries) total += e.second.size();
      if (piece == 1 && (c.entries.size() > 10 || total > 1'000'000)) continue;  // byte by byte only where it is quick
      EXPECT_TRUE(streamed(c.entries, piece) == expected) << c.name << ", pieces of " << piece;
    }
  }
}

// The content around the boundaries of pieces, text and incompressible, next to the small and
// the empty, read back byte for byte by the archive library and by Python's zipfile.
TEST(ZipStreamWriter, EntriesOfManyPiecesReadBackWhole) {
  const std::string text = ledger_text(200'000);  // some 4 MiB: more pieces than are ever under way
  const Entries entries = {
      {"xaf-2025.xml", text},
      {"empty.json", ""},
      {"one piece and a byte", text.substr(0, kPiece + 1)},
      {"two pieces", text.substr(0, 2 * kPiece)},
      {"scan.pdf", random_bytes(3 * kPiece + 12'345)},
      {"README.txt", "small\n"},
  };
  const std::string archive = streamed(entries, 0);
  for (std::size_t piece : {std::size_t{4093}, kPiece, std::size_t{1} << 20}) {
    EXPECT_TRUE(streamed(entries, piece) == archive) << "pieces of " << piece;
  }
  EXPECT_LT(archive.size(), text.size() / 3 + 4 * kPiece);  // the text still compresses

  const std::vector<testing::ZipEntry> read = testing::read_zip(archive);  // the archive library, CRC checked
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read[i].name, entries[i].first);
    EXPECT_TRUE(read[i].content == entries[i].second) << entries[i].first;
  }

  testing::expect_python_reads(archive, read);
}

TEST(ZipStreamWriter, RefusesWhatTheLibraryRefuses) {
  testing::TempDir dir;
  core::SpoolFile file(dir.path());
  ZipStreamWriter writer(file);
  ASSERT_FALSE(writer.add("a.pdf", "1"));
  const struct {
    std::string name;
    const char* message;
  } refused[] = {
      {"a.pdf", "File already exists"},
      {std::string("a.pdf\0tail", 10), "File already exists"},  // a name ends at its NUL
      {"control\x01", "Invalid argument"},
      {"cut\xc3", "Invalid argument"},
      {"lone\x80", "Invalid argument"},
  };
  for (const auto& r : refused) {
    const auto failure = writer.begin(r.name);
    ASSERT_TRUE(failure) << r.name;
    EXPECT_EQ(failure->step, ZipFailure::Step::Entry);
    EXPECT_EQ(failure->message, r.message) << r.name;
    // The archive library says the same.
    ZipWriter library;
    library.add("a.pdf", "1");
    const auto its = library.add(r.name, "2");
    ASSERT_TRUE(its) << r.name;
    EXPECT_EQ(its->message, r.message) << r.name;
  }
  ASSERT_FALSE(writer.begin("b"));
  EXPECT_TRUE(writer.begin("c"));  // one entry at a time
}

TEST(ZipStreamWriter, AnEntryTakenBackLeavesNoTrace) {
  testing::TempDir dir;
  core::SpoolFile file(dir.path());
  ZipStreamWriter writer(file);
  ASSERT_FALSE(writer.add("first.txt", "one"));
  ASSERT_FALSE(writer.begin("half.pdf"));
  writer.write(random_bytes(20 * kPiece));  // pieces still under way
  writer.abandon();
  ASSERT_FALSE(writer.begin("half.pdf"));  // the name is free again
  writer.abandon();
  ASSERT_FALSE(writer.add("last.txt", "two"));
  ASSERT_FALSE(writer.finish());
  EXPECT_TRUE(file.read_all() == in_memory({{"first.txt", "one"}, {"last.txt", "two"}}));
  EXPECT_TRUE(writer.finish().has_value());
  EXPECT_TRUE(writer.begin("late").has_value());
}

}  // namespace
}  // namespace brevanto::formats::zip
