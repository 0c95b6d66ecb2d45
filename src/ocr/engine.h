#pragma once
// The recognition settings and the choice of engine for one uploaded file.

#include <string>
#include <string_view>

#include "ocr/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ocr {

// The settings of company "default", whatever company a request works on; a missing or
// unreadable setting gives its default.
OcrSettings read_ocr_settings(const storage::SqliteStorage& storage);

// ocr_binary_path trimmed, or "tesseract" (looked up on the search path) when that is empty.
std::string tesseract_program(const OcrSettings& settings);

// By settings.engine: "tesseract" the program only, "quillo" the service only, anything else
// the service and, when it fails, the program. Throws DomainError: Validation
// "error.ocr.binary_missing|reason=..." or "error.ocr.no_engine_available|quillo=...|tesseract=...",
// Import "quillo failed: ..." or "OCR failed: ...".
Recognition recognize_with_engine(const OcrSettings& settings, const std::string& program, std::string_view bytes,
                                  std::string_view file_name);

}  // namespace brevanto::ocr
