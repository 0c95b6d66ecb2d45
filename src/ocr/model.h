#pragma once
// The records of text recognition: what the engines give back, the settings that choose them,
// and what the invoice parser reads from the text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::ocr {

// One recognised line with its box in the image, in pixels (x to the right, y downwards).
struct OcrLine {
  std::string text;  // never empty
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const OcrLine&, const OcrLine&) = default;
};

// One image through the recognition service.
struct OcrResult {
  std::string text;
  std::vector<OcrLine> lines;
};

// One image of a batch call.
struct OcrBatchItem {
  std::string file_name;
  std::string bytes;
};

// The installation-wide recognition settings (always those of company "default").
struct OcrSettings {
  std::string enabled = "false";        // ocr_enabled: on only when exactly "true"
  std::string engine = "auto";          // ocr_engine: "auto", "quillo" or "tesseract"
  std::string quillo_service_url = "http://127.0.0.1:8081";
  std::string binary_path;              // ocr_binary_path: empty means "tesseract" on the search path
  std::string languages = "nld+eng";    // ocr_languages: blank means "eng"
  // ocr_max_image_pixels: a picture that declares more pixels (width × height, of its largest
  // page) is refused before anything decodes it. A value that is no positive whole number
  // keeps the default.
  std::uint64_t max_image_pixels = 50'000'000;
};

// What an engine made of one file, and which engine: "quillo" or "tesseract".
struct Recognition {
  std::string text;
  std::vector<OcrLine> lines;  // from the service only
  std::string source;
};

struct VatLine {
  std::uint8_t rate = 0;  // percent, below 31
  core::Decimal amount;

  friend bool operator==(const VatLine&, const VatLine&) = default;
};

struct ReceiptValidation {
  std::optional<bool> vat_consistent;  // absent when no check was possible
  std::vector<std::string> warnings;   // Dutch
};

struct ParsedInvoice {
  std::vector<VatLine> vat_lines;
  ReceiptValidation validation;
  std::string raw_text;
  std::optional<core::Date> date;
  std::optional<std::string> supplier;  // the line as printed, trimmed
  std::optional<core::Decimal> total;
  std::optional<core::Decimal> vat_amount;
  std::optional<core::Decimal> subtotal;  // total minus VAT, computed
  std::optional<std::uint8_t> vat_rate;
};

// A relation that the supplier on a receipt most likely is.
struct SupplierMatch {
  std::string relation_id;
  std::string relation_name;
  double score = 0;
};

}  // namespace brevanto::ocr
