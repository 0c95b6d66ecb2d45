#pragma once
// What a PDF file carries that recognition can use without an engine: its text layer, and the
// JPEG images of a scanned file.
//
// A PDF can be built to expand: a small file whose content unpacks to gigabytes. The server
// never reads one itself: the PDF reader program (reader/main.cpp, installed beside the
// server's executable) reads it in a process of its own, within the limits below. A file past
// them is refused with DomainError::import, and the server's own memory is untouched.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ocr {

struct PdfLimits {
  std::uint64_t memory_bytes = std::uint64_t{512} * 1024 * 1024;  // the reader's address space
  std::chrono::milliseconds time_limit{30'000};   // its wall time, and its CPU time too
  std::uint64_t max_pages = 100;                   // pages read for text; images taken from a scan
  std::uint64_t max_text_bytes = 1024 * 1024;      // the text of all pages together
  std::uint64_t max_image_bytes = 32 * 1024 * 1024;  // the images of a scan together
};

// The text layer of every page, the pages joined by a line feed; nothing when the file cannot
// be read as a PDF. Throws DomainError::import for a file past the limits, DomainError
// internal when the reader program cannot be run, ChildrenBusy (ocr/process.h) when too many
// programs run.
std::optional<std::string> pdf_text_layer(std::string_view bytes, const PdfLimits& limits = {});

// The stored bytes of every image stream filtered with DCTDecode (the name, or an array that
// holds it), in the order of the object numbers, not decoded; other images are passed over.
// Throws std::runtime_error "cannot load PDF: <reader's message>" for a file that is no PDF,
// and what pdf_text_layer throws for a file past the limits or a missing reader.
std::vector<std::string> pdf_page_images(std::string_view bytes, const PdfLimits& limits = {});

// Where the reader program is: beside the running executable, else where the build put it.
// Nothing when neither holds one.
std::optional<std::string> pdf_reader_program();

}  // namespace brevanto::ocr
