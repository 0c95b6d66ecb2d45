/*
 * Turns a text into a PNG image in memory, and PNG bytes into a data URL. qr_png lets encode_best
 * choose the symbol, paints its dark modules into a white raster of one byte per pixel, and has
 * libpng compress that raster. A failure in encoding or in libpng leaves through fail as a
 * DomainError.
 */
#include "access/qr.h"

#include <png.h>
#include <qrencode.h>

#include <memory>
#include <vector>

#include "core/base64.h"
#include "core/error.h"

namespace brevanto::access {

namespace {

constexpr int kPixelsPerModule = 8;
constexpr int kBorderModules = 4;

// libqrencode allocates the symbol together with its data, so QRcode_free has to release it; a
// plain delete would not match.
struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

[[noreturn]] void fail(const std::string& reason) {
  throw core::DomainError::internal("QR generation failed: " + reason);
}

QrPtr encode(const std::string& text, int version, QRecLevel level) {
  return QrPtr(QRcode_encodeString(text.c_str(), version, level, QR_MODE_8, 1));
}

// Level M, then Q and H as long as the symbol stays the version that M needed.
QrPtr encode_best(const std::string& text) {
  // Version 0 lets the library take the smallest version that holds the text.
  QrPtr best = encode(text, 0, QR_ECLEVEL_M);
  if (!best) fail("the text does not fit in a QR code");
  for (QRecLevel level : {QR_ECLEVEL_Q, QR_ECLEVEL_H}) {
    QrPtr higher = encode(text, best->version, level);
    // The library treats a given version as a minimum and may return a larger one. A text that
    // fills version 5 at M and needs 6 at Q therefore stays at M.
    if (!higher || higher->version != best->version) break;
    best = std::move(higher);
  }
  return best;
}

}  // namespace

std::string qr_png(std::string_view text) {
  QrPtr code = encode_best(std::string(text));
  const int modules = code->width;
  // The border counts on both sides: a symbol of 21 modules gives (21 + 8) * 8 = 232 pixels.
  const int size = (modules + 2 * kBorderModules) * kPixelsPerModule;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size, 0xFF);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if ((code->data[y * modules + x] & 1) == 0) continue;  // bit 0: dark module
      const int top = (y + kBorderModules) * kPixelsPerModule;
      const int left = (x + kBorderModules) * kPixelsPerModule;
      for (int dy = 0; dy < kPixelsPerModule; ++dy) {
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>((top + dy) * size + left), kPixelsPerModule, 0);
      }
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t length = 0;
  // Without a buffer this call only reports the size needed, which the second call then fills.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr)) fail(image.message);
  std::string png(length, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &length, 0, pixels.data(), 0, nullptr)) fail(image.message);
  png.resize(length);
  return png;
}

std::string png_data_url(std::string_view png) { return "data:image/png;base64," + core::base64_encode(png); }

}  // namespace brevanto::access
