#pragma once
// What a PDF file carries that recognition can use without an engine: its text layer, and the
// JPEG images of a scanned file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ocr {

// The text layer of every page, the pages joined by a line feed; nothing when the file cannot
// be read as a PDF.
std::optional<std::string> pdf_text_layer(std::string_view bytes);

// The stored bytes of every image stream filtered with DCTDecode (the name, or an array that
// holds it), in the order of the object numbers, not decoded; other images are passed over.
// Throws std::runtime_error "cannot load PDF: <reader's message>" for a file that is no PDF.
std::vector<std::string> pdf_page_images(std::string_view bytes);

}  // namespace brevanto::ocr
