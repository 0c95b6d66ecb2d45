// The invoice text parser over recognised text, with line boxes laid out from the lines (four
// to a row) so that the table of VAT columns is read as well.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "ocr/parser.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(ocr_parser) {
  ocr::parse_invoice_text(input);
  std::vector<ocr::OcrLine> boxes;
  std::int32_t index = 0;
  for (std::string_view rest = input; !rest.empty() && boxes.size() < 256; ++index) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    // A line's first byte moves its box a little, as boxes of one row never line up exactly.
    const std::int32_t jitter = static_cast<unsigned char>(line.front()) % 16;
    boxes.push_back({std::string(line), (index % 4) * 100 + jitter, (index / 4) * 30 + jitter, 80, 12 + jitter});
  }
  if (!boxes.empty()) ocr::parse_invoice_text(input, boxes);
}
