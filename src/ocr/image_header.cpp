#include "ocr/image_header.h"

#include <algorithm>
#include <limits>

namespace brevanto::ocr {
namespace {

using Number = std::optional<std::uint64_t>;

// A multi-page TIFF is looked at up to this many pages; a chain of pages that loops ends here.
constexpr int kMaxTiffPages = 1000;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJp2Signature("\0\0\0\x0cjP  \r\n\x87\n", 12);

bool has_text(std::string_view bytes, std::uint64_t offset, std::string_view text) {
  return offset <= bytes.size() && bytes.substr(offset).starts_with(text);
}

bool has_bytes(std::string_view bytes, std::uint64_t offset, std::uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

Number big_endian(std::string_view bytes, std::uint64_t offset, int count) {
  if (!has_bytes(bytes, offset, static_cast<std::uint64_t>(count))) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

Number little_endian(std::string_view bytes, std::uint64_t offset, int count) {
  if (!has_bytes(bytes, offset, static_cast<std::uint64_t>(count))) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::optional<ImageSize> size_of(Number width, Number height) {
  if (!width || !height) return std::nullopt;
  return ImageSize{*width, *height};
}

std::optional<ImageSize> larger(const std::optional<ImageSize>& a, const ImageSize& b) {
  return a && a->pixels() >= b.pixels() ? a : b;
}

// The first chunk is IHDR: its length, its name, then width and height.
std::optional<ImageSize> png_size(std::string_view bytes) {
  if (!has_text(bytes, 12, "IHDR")) return std::nullopt;
  return size_of(big_endian(bytes, 16, 4), big_endian(bytes, 20, 4));
}

// Start-of-frame markers: 0xC0 to 0xCF but for the Huffman and arithmetic tables and 0xC8.
bool is_frame_marker(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments before the first frame header are skipped by their lengths.
std::optional<ImageSize> jpeg_size(std::string_view bytes) {
  std::uint64_t at = 2;
  while (true) {
    if (!has_bytes(bytes, at, 1) || static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    while (has_bytes(bytes, at, 1) && static_cast<unsigned char>(bytes[at]) == 0xFF) ++at;  // fill bytes
    if (!has_bytes(bytes, at, 1)) return std::nullopt;
    const unsigned marker = static_cast<unsigned char>(bytes[at++]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // no frame before the image data
    const Number length = big_endian(bytes, at, 2);
    if (!length || *length < 2) return std::nullopt;
    // Length, sample precision, then the number of lines and the samples per line.
    if (is_frame_marker(marker)) return size_of(big_endian(bytes, at + 5, 2), big_endian(bytes, at + 3, 2));
    at += *length;
  }
}

// Every page has its directory of tagged entries; ImageWidth is tag 256, ImageLength 257.
std::optional<ImageSize> tiff_size(std::string_view bytes) {
  const bool little = bytes[0] == 'I';
  const auto number = [&](std::uint64_t offset, int count) {
    return little ? little_endian(bytes, offset, count) : big_endian(bytes, offset, count);
  };
  std::optional<ImageSize> largest;
  Number directory = number(4, 4);
  for (int page = 0; directory && *directory != 0 && page < kMaxTiffPages; ++page) {
    const Number entries = number(*directory, 2);
    if (!entries) return std::nullopt;
    Number width;
    Number height;
    for (std::uint64_t i = 0; i < *entries; ++i) {
      const std::uint64_t entry = *directory + 2 + i * 12;
      const Number tag = number(entry, 2);
      const Number type = number(entry + 2, 2);
      if (!tag || !type) return std::nullopt;
      if (*tag != 256 && *tag != 257) continue;
      // A SHORT or a LONG, at the start of the entry's value field.
      const Number value = *type == 3 ? number(entry + 8, 2) : *type == 4 ? number(entry + 8, 4) : std::nullopt;
      (*tag == 256 ? width : height) = value;
    }
    const std::optional<ImageSize> size = size_of(width, height);
    if (!size) return std::nullopt;
    largest = larger(largest, *size);
    directory = number(*directory + 2 + *entries * 12, 4);
  }
  return largest;
}

// Past a run of sub-blocks (each a length byte and that many bytes, the run ending in a zero
// length); beyond the end of the bytes when they are cut short.
std::uint64_t after_sub_blocks(std::string_view bytes, std::uint64_t at) {
  while (true) {
    const Number length = little_endian(bytes, at, 1);
    if (!length) return std::numeric_limits<std::uint64_t>::max();
    at += 1 + *length;
    if (*length == 0) return at;
  }
}

// A colour table of 3 × 2^(n+1) bytes follows when the flag byte's high bit is set.
std::uint64_t colour_table_bytes(std::uint64_t flags) { return (flags & 0x80) != 0 ? 3U << ((flags & 7) + 1) : 0; }

// The logical screen and every frame: the decoder holds every frame at once.
std::optional<ImageSize> gif_size(std::string_view bytes) {
  std::optional<ImageSize> largest = size_of(little_endian(bytes, 6, 2), little_endian(bytes, 8, 2));
  const Number flags = little_endian(bytes, 10, 1);
  if (!largest || !flags) return std::nullopt;
  std::uint64_t at = 13 + colour_table_bytes(*flags);
  while (true) {
    const Number block = little_endian(bytes, at, 1);
    if (!block || *block == 0x3B) return largest;  // cut short, or the trailer
    if (*block == 0x21) {
      at = after_sub_blocks(bytes, at + 2);  // an extension: its label, then its data
    } else if (*block == 0x2C) {
      const std::optional<ImageSize> frame = size_of(little_endian(bytes, at + 5, 2), little_endian(bytes, at + 7, 2));
      const Number frame_flags = little_endian(bytes, at + 9, 1);
      if (!frame || !frame_flags) return std::nullopt;
      largest = larger(largest, *frame);
      // The descriptor, its colour table, the code size byte, then the image data.
      at = after_sub_blocks(bytes, at + 10 + colour_table_bytes(*frame_flags) + 1);
    } else {
      return std::nullopt;
    }
  }
}

// A signed 32-bit number; BMP stores a picture drawn top-down with a negative height.
Number magnitude(Number value) {
  if (!value) return std::nullopt;
  const auto signed_value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  return static_cast<std::uint64_t>(signed_value < 0 ? -static_cast<std::int64_t>(signed_value) : signed_value);
}

std::optional<ImageSize> bmp_size(std::string_view bytes) {
  const Number header = little_endian(bytes, 14, 4);
  if (header == 12) return size_of(little_endian(bytes, 18, 2), little_endian(bytes, 20, 2));  // the oldest header
  return size_of(magnitude(little_endian(bytes, 18, 4)), magnitude(little_endian(bytes, 22, 4)));
}

Number plus_one(Number value) { return value ? Number(*value + 1) : std::nullopt; }

// The first chunk tells: a lossy frame, a lossless one, or the extended header with the canvas.
std::optional<ImageSize> webp_size(std::string_view bytes) {
  if (has_text(bytes, 12, "VP8 ")) {
    if (!has_text(bytes, 23, "\x9d\x01\x2a")) return std::nullopt;
    const Number width = little_endian(bytes, 26, 2);
    const Number height = little_endian(bytes, 28, 2);
    if (!width || !height) return std::nullopt;
    return ImageSize{*width & 0x3FFF, *height & 0x3FFF};
  }
  if (has_text(bytes, 12, "VP8L")) {
    const Number bits = little_endian(bytes, 21, 4);
    if (!bits) return std::nullopt;
    return ImageSize{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1};
  }
  if (has_text(bytes, 12, "VP8X")) return size_of(plus_one(little_endian(bytes, 24, 3)), plus_one(little_endian(bytes, 27, 3)));
  return std::nullopt;
}

// After the two-byte magic: width and height as decimal numbers between white space and
// comments ("#" to the end of the line).
std::optional<ImageSize> pnm_size(std::string_view bytes) {
  // Far beyond any bound, and small enough that width × height cannot overflow.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 31;
  std::size_t at = 2;
  std::uint64_t numbers[2] = {0, 0};
  for (std::uint64_t& number : numbers) {
    while (at < bytes.size()) {
      const char c = bytes[at];
      if (c == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++at;
      } else {
        break;
      }
    }
    const std::size_t first = at;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
      number = std::min(number * 10 + static_cast<std::uint64_t>(bytes[at] - '0'), kSaturated);
    }
    if (at == first) return std::nullopt;
  }
  return ImageSize{numbers[0], numbers[1]};
}

// The image area of the codestream's SIZ segment, which follows its first marker: the grid
// minus its offset.
std::optional<ImageSize> codestream_size(std::string_view bytes) {
  const Number width = big_endian(bytes, 8, 4);
  const Number height = big_endian(bytes, 12, 4);
  const Number left = big_endian(bytes, 16, 4);
  const Number top = big_endian(bytes, 20, 4);
  if (!width || !height || !left || !top || *left > *width || *top > *height) return std::nullopt;
  return ImageSize{*width - *left, *height - *top};
}

struct Box {
  std::uint64_t content = 0;  // where the box's content starts
  std::uint64_t end = 0;
};

// The first box of that type among the boxes in [at, end).
std::optional<Box> find_box(std::string_view bytes, std::uint64_t at, std::uint64_t end, std::string_view type) {
  while (at < end) {
    Number length = big_endian(bytes, at, 4);
    std::uint64_t header = 8;
    if (length == 1) {  // the length follows as 8 bytes
      length = big_endian(bytes, at + 8, 8);
      header = 16;
    }
    if (!length || !has_bytes(bytes, at, header)) return std::nullopt;
    std::uint64_t box_end = end;  // length 0: the box runs to the end
    if (*length != 0) {
      if (*length < header || *length > end - at) return std::nullopt;
      box_end = at + *length;
    }
    if (has_text(bytes, at + 4, type)) return Box{at + header, box_end};
    at = box_end;
  }
  return std::nullopt;
}

// The header box inside the JP2 header box holds height, then width.
std::optional<ImageSize> jp2_size(std::string_view bytes) {
  const std::optional<Box> header = find_box(bytes, 0, bytes.size(), "jp2h");
  if (!header) return std::nullopt;
  const std::optional<Box> image = find_box(bytes, header->content, header->end, "ihdr");
  if (!image) return std::nullopt;
  return size_of(big_endian(bytes, image->content + 4, 4), big_endian(bytes, image->content, 4));
}

}  // namespace

std::uint64_t ImageSize::pixels() const {
  if (width != 0 && height > std::numeric_limits<std::uint64_t>::max() / width) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return width * height;
}

ImageHeader read_image_header(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return {"png", png_size(bytes)};
  if (bytes.starts_with("\xFF\xD8\xFF")) return {"jpeg", jpeg_size(bytes)};
  if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4))) {
    return {"tiff", tiff_size(bytes)};
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return {"gif", gif_size(bytes)};
  if (bytes.starts_with("BM")) return {"bmp", bmp_size(bytes)};
  if (bytes.starts_with("RIFF") && has_text(bytes, 8, "WEBP")) return {"webp", webp_size(bytes)};
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return {"pnm", pnm_size(bytes)};
  if (bytes.starts_with(kJp2Signature)) return {"jp2", jp2_size(bytes)};
  if (bytes.starts_with("\xFF\x4F\xFF\x51")) return {"j2k", codestream_size(bytes)};
  return {};
}

}  // namespace brevanto::ocr
