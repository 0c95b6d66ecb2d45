#pragma once
// What an image file says about itself before any of it is decoded: its format and its size in
// pixels. A few hundred kilobytes can declare a picture of gigapixels, which costs gigabytes to
// decode; reading the header alone lets such a file be refused before any program decodes it.
//
// The formats are those the recognition program reads: PNG, JPEG, TIFF (every page), GIF (every
// frame), BMP, WebP, PNM (P1 to P6) and JPEG 2000 (the JP2 file and the bare codestream).

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevanto::ocr {

struct ImageSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  std::uint64_t pixels() const;  // width × height, at most UINT64_MAX
};

struct ImageHeader {
  std::string_view format;          // "png", "jpeg", ...; empty when the bytes are of no such format
  std::optional<ImageSize> largest;  // the largest page or frame; none when the header is cut short or damaged
};

ImageHeader read_image_header(std::string_view bytes);

}  // namespace brevanto::ocr
