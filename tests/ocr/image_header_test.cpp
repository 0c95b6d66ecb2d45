// The size a picture declares, read from its header alone: every format the recognition program
// reads, the largest page or frame of the formats that hold several, and headers that are cut
// short or are no picture at all.

#include "ocr/image_header.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/ocr_files.h"

namespace brevanto::ocr {
namespace {

// Writes the highest byte first and cuts the value to the given number of bytes: big(16, 2) gives
// 00 10.
std::string big(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Writes the lowest byte first. A negative argument wraps to 64 bits and its low bytes are the
// two's complement of the shorter number: little(-1500, 4) gives 24 FA FF FF, as a top-down BMP
// stores its height.
std::string little(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// An APP0 segment, then a baseline or progressive frame header.
std::string jpeg(std::uint16_t width, std::uint16_t height, char frame = '\xC0') {
  // The APP0 length of 16 counts its own two bytes and the 14 that follow; the explicit string
  // lengths keep the zero bytes. The second FF before the frame marker is a fill byte to be
  // skipped. Height comes before width. The frame announces 17 bytes but only 8 are present, so
  // the size must be readable without the rest of the segment.
  return std::string("\xFF\xD8", 2) + "\xFF\xE0" + big(16, 2) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14) +
         "\xFF\xFF" + frame + big(17, 2) + "\x08" + big(height, 2) + big(width, 2) + "\x03";
}

// One directory per page, each with the width as a SHORT and the height as a LONG.
std::string tiff(bool little_endian, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
  const auto number = [&](std::uint64_t value, int bytes) {
    return little_endian ? little(value, bytes) : big(value, bytes);
  };
  std::string out = little_endian ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  // The first directory starts right after this 8-byte header.
  out += number(8, 4);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Computed before the directory is appended, while out.size() is still its own position. A
    // directory takes 2 bytes for the count, 12 for each of its two entries and 4 for the link, 30
    // in all: the first lies at 8 and points to 38. A link of 0 ends the chain.
    const std::uint64_t next = i + 1 == pages.size() ? 0 : out.size() + 2 + 2 * 12 + 4;
    out += number(2, 2);
    // A SHORT fills the first two of the four value bytes in either byte order, so the padding
    // comes after it. Writing the width as one 4-byte number would put it in the wrong half of a
    // big-endian file.
    out += number(256, 2) + number(3, 2) + number(1, 4) + number(pages[i].first, 2) + number(0, 2);
    out += number(257, 2) + number(4, 2) + number(1, 4) + number(pages[i].second, 4);
    out += number(next, 4);
  }
  return out;
}

// A logical screen without a colour table, an extension, then frames of the given sizes.
std::string gif(std::uint16_t width, std::uint16_t height, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& frames) {
  std::string out = "GIF89a" + little(width, 2) + little(height, 2) + std::string("\0\0\0", 3);
  out += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
  for (const auto& [w, h] : frames) {
    // The last six bytes are the frame's flags, the code size, one data block of two bytes and the
    // empty block that ends the data. A reader has to step over these blocks to find the next
    // frame.
    out += "\x2C" + little(0, 2) + little(0, 2) + little(w, 2) + little(h, 2) + std::string("\x00\x02\x02\x44\x01\x00", 6);
  }
  return out + "\x3B";
}

std::string riff(const std::string& chunk, const std::string& data) {
  // The outer size counts "WEBP" (4), the chunk's name and length (8) and the data, but not the
  // first eight bytes.
  return "RIFF" + little(4 + 8 + data.size(), 4) + "WEBP" + chunk + little(data.size(), 4) + data;
}

std::string jp2(std::uint32_t width, std::uint32_t height) {
  // The box is 22 bytes long: 4 for the length, 4 for the name, 4 each for height and width, in
  // that order, and 6 more.
  const std::string ihdr = big(22, 4) + "ihdr" + big(height, 4) + big(width, 4) + std::string("\0\3\7\7\0\0", 6);
  return std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + big(20, 4) + "ftypjp2 " + big(0, 4) + "jp2 " +
         big(8 + ihdr.size(), 4) + "jp2h" + ihdr;
}

// The picture is what remains of the grid after the offset: 3000 by 2000 with an offset of 1000 by
// 500 gives 2000 by 1500.
std::string codestream(std::uint32_t width, std::uint32_t height, std::uint32_t left, std::uint32_t top) {
  return std::string("\xFF\x4F\xFF\x51", 4) + big(41, 2) + big(0, 2) + big(width, 4) + big(height, 4) +
         big(left, 4) + big(top, 4);
}

TEST(ImageHeader, EveryFormatTellsItsSize) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string format;
    std::uint64_t width;
    std::uint64_t height;
  };
  // Several formats store something other than the plain size. Lossy WebP keeps two scaling bits
  // above the 14 bits of the width, so 0x4000 | 1920 must read as 1920. The lossless and extended
  // kinds store one less than the size, so 11999 means 12000. The oldest BMP header has 16-bit
  // sizes. A PNM width too long for any integer is held at 2^31 instead of wrapping to a small
  // number.
  const Case cases[] = {
      {"PNG", testing::png_header(16000, 16000), "png", 16000, 16000},
      {"baseline JPEG after an APP0 segment", jpeg(4032, 3024), "jpeg", 4032, 3024},
      {"progressive JPEG", jpeg(640, 480, '\xC2'), "jpeg", 640, 480},
      {"TIFF, little-endian, its largest page", tiff(true, {{100, 100}, {9000, 8000}, {10, 10}}), "tiff", 9000, 8000},
      {"TIFF, big-endian", tiff(false, {{1200, 1600}}), "tiff", 1200, 1600},
      {"GIF whose frame is larger than its screen", gif(10, 10, {{5, 5}, {30000, 20000}}), "gif", 30000, 20000},
      {"GIF of one small frame", gif(300, 200, {{300, 200}}), "gif", 300, 200},
      {"BMP drawn top-down", "BM" + std::string(12, '\0') + little(40, 4) + little(2000, 4) + little(-1500, 4), "bmp",
       2000, 1500},
      {"BMP with the oldest header", "BM" + std::string(12, '\0') + little(12, 4) + little(64, 2) + little(48, 2), "bmp",
       64, 48},
      {"lossy WebP", riff("VP8 ", std::string("\x10\x02\x00\x9d\x01\x2a", 6) + little(0x4000 | 1920, 2) + little(1080, 2)),
       "webp", 1920, 1080},
      {"lossless WebP", riff("VP8L", "\x2f" + little((16383u - 1) | ((9000u - 1) << 14), 4)), "webp", 16383, 9000},
      {"extended WebP", riff("VP8X", std::string(4, '\0') + little(11999, 3) + little(7999, 3)), "webp", 12000, 8000},
      {"PNM with a comment", "P6\n# gemaakt door een scanner\n 2480 3508\n255\n", "pnm", 2480, 3508},
      {"PNM of a giant width", "P5 99999999999999999999 2\n", "pnm", std::uint64_t{1} << 31, 2},
      {"JP2", jp2(5000, 7000), "jp2", 5000, 7000},
      {"JPEG 2000 codestream with an offset", codestream(3000, 2000, 1000, 500), "j2k", 2000, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageHeader header = read_image_header(c.bytes);
    EXPECT_EQ(header.format, c.format);
    // An assertion that ends the test, since the lines below dereference the size.
    ASSERT_TRUE(header.largest);
    EXPECT_EQ(header.largest->width, c.width);
    EXPECT_EQ(header.largest->height, c.height);
  }
}

TEST(ImageHeader, CutShortDamagedOrNoPicture) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string format;  // empty: no picture
  };
  const std::string whole_png = testing::png_header(10, 10);
  // The format is still named when the signature is recognised but the size cannot be read; an
  // empty format means that no signature matched. The TIFF page has a single entry, its width, and
  // the codestream's offset of 20 on a grid of 10 would make the width negative if it were simply
  // subtracted.
  const Case cases[] = {
      {"PNG cut inside its header", whole_png.substr(0, 20), "png"},
      {"PNG whose first chunk is not IHDR", std::string("\x89PNG\r\n\x1a\n", 8) + big(0, 4) + "IEND", "png"},
      {"JPEG that reaches its image data before a frame header", std::string("\xFF\xD8\xFF\xDA", 4) + big(2, 2), "jpeg"},
      {"JPEG with a segment running past the end", std::string("\xFF\xD8\xFF\xE0", 4) + big(60000, 2), "jpeg"},
      {"TIFF whose directory lies beyond the end", std::string("II*\0", 4) + little(4000, 4), "tiff"},
      {"TIFF page without a height", std::string("II*\0", 4) + little(8, 4) + little(1, 2) + little(256, 2) +
                                          little(3, 2) + little(1, 4) + little(10, 4) + little(0, 4),
       "tiff"},
      {"GIF with an unknown block", "GIF89a" + little(1, 2) + little(1, 2) + std::string("\0\0\0", 3) + "\x99", "gif"},
      {"WebP of an unknown chunk", riff("ALPH", "xxxx"), "webp"},
      {"PNM without a height", "P4 12", "pnm"},
      {"JP2 without its header box", std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + big(0, 4) + "free", "jp2"},
      {"codestream whose offset lies beyond its grid", codestream(10, 10, 20, 0), "j2k"},
      {"text naming files", "/var/lib/brevanto/bon.png\n", ""},
      {"PDF", "%PDF-1.4\n", ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageHeader header = read_image_header(c.bytes);
    EXPECT_EQ(header.format, c.format);
    EXPECT_FALSE(header.largest);
  }
}

TEST(ImageHeader, PicturesOfARealEncoder) {
  const std::string page = testing::text_pdf({"Bakkerij Jansen"});
  for (const char* format : {"png", "jpeg"}) {
    SCOPED_TRACE(format);
    // At 72 dots per inch one point becomes one pixel, which makes the expected width equal to the
    // page's width in points.
    const ImageHeader header = read_image_header(testing::render_first_page(page, format, 72));
    EXPECT_EQ(header.format, format);
    ASSERT_TRUE(header.largest);
    EXPECT_EQ(header.largest->width, 300u);  // the page is 300 points wide
    EXPECT_GT(header.largest->height, 0u);
  }
}

TEST(ImageHeader, PixelsNeverOverflow) {
  EXPECT_EQ((ImageSize{16000, 16000}.pixels()), 256'000'000u);
  // A product that does not fit stays at the largest value, so a huge picture cannot wrap round to
  // a small count and slip under a limit. A side of zero still gives zero, whatever the other side
  // is.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ((ImageSize{most, 2}.pixels()), most);
  EXPECT_EQ((ImageSize{0, most}.pixels()), 0u);
}

}  // namespace
}  // namespace brevanto::ocr
