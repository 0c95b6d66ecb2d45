// The in-memory ZIP writer, read back with libzip: order, method, stamp, mode, no directories,
// a refused duplicate, and the same bytes for the same content.

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/zip/writer.h"
#include "support/zip_reader.h"

namespace brevanto::formats::zip {
namespace {

using testing::read_zip;
using Entry = testing::ZipEntry;

// The DOS stamp words as stored in the central directory (libzip converts them to local time).
std::vector<std::pair<zip_uint16_t, zip_uint16_t>> dos_stamps(const std::string& bytes) {
  std::vector<std::pair<zip_uint16_t, zip_uint16_t>> out;
  // Puts two bytes together with the low one first, as ZIP stores its numbers: 0x21 0x00 gives
  // 0x0021. The casts to unsigned char matter because a plain char may be signed, and a byte from
  // 0x80 up would then spread its sign over the whole word.
  auto word = [&](std::size_t at) {
    return static_cast<zip_uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // Each header in the central directory opens with this signature, so the stamps come out in
  // directory order. The search goes on just past the four bytes found.
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    out.emplace_back(word(at + 14), word(at + 12));  // date, time
  }
  return out;
}

// A failed finish is recorded and gives an empty string, so the calling test goes on instead of
// throwing on the wrong alternative.
std::string finished(ZipWriter& writer) {
  auto result = writer.finish();
  EXPECT_TRUE(std::holds_alternative<std::string>(result));
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

TEST(ZipWriter, EntriesKeepTheirOrderAndAreDeflatedFilesOf1980) {
  ZipWriter writer;
  const std::string big(100000, 'a');
  EXPECT_FALSE(writer.add("b.txt", "second-named first").has_value());
  EXPECT_FALSE(writer.add("docs/a é.pdf", big).has_value());
  EXPECT_FALSE(writer.add("empty", "").has_value());
  const std::string bytes = finished(writer);

  const std::vector<Entry> entries = read_zip(bytes);
  ASSERT_EQ(entries.size(), 3u);  // no entry for the folder "docs/"
  EXPECT_EQ(entries[0].name, "b.txt");
  EXPECT_EQ(entries[1].name, "docs/a é.pdf");
  EXPECT_EQ(entries[1].content, big);
  EXPECT_EQ(entries[2].content, "");
  for (const Entry& e : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    // 0100000 marks a regular file and 0644 lets the owner write and everyone read.
    EXPECT_EQ(e.mode, 0100644u) << e.name;
  }
  for (const auto& [date, time] : dos_stamps(bytes)) {
    // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below: 0
    // << 9 | 1 << 5 | 1 is 0x21, the first of January 1980.
    EXPECT_EQ(date, 0x0021);
    EXPECT_EQ(time, 0);
  }
  EXPECT_EQ(dos_stamps(bytes).size(), 3u);
  EXPECT_LT(bytes.size(), 2000u);  // the 100,000 a's were compressed
}

TEST(ZipWriter, ASecondEntryOfOneNameIsRefusedAndTheFirstKept) {
  ZipWriter writer;
  EXPECT_FALSE(writer.add("x.pdf", "first").has_value());
  const auto refused = writer.add("x.pdf", "second");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->step, ZipFailure::Step::Entry);
  EXPECT_FALSE(refused->message.empty());
  // The refusal does not spoil the writer: it still finishes, with the first content alone.
  const std::vector<Entry> entries = read_zip(finished(writer));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, "first");
}

TEST(ZipWriter, TheSameContentGivesTheSameBytesAndAFinishedWriterTakesNothing) {
  // Every call uses a new writer, so equal results mean that nothing from the clock or from an
  // earlier run gets into the bytes.
  auto build = [] {
    ZipWriter writer;
    writer.add("a.json", "{\"a\":1}");
    writer.add("README.txt", "Lees mij");
    return finished(writer);
  };
  EXPECT_EQ(build(), build());

  ZipWriter writer;
  writer.add("a", "1");
  finished(writer);
  // Finishing is final: a later add is refused even for a new name, and a second finish gives a
  // failure, not the archive again.
  EXPECT_TRUE(writer.add("b", "2").has_value());
  EXPECT_TRUE(std::holds_alternative<ZipFailure>(writer.finish()));
}

}  // namespace
}  // namespace brevanto::formats::zip
