/*
 * Runs one file through a recognition engine and gives the outcome the same shape whichever engine
 * did the work. The caller reads the settings, resolves the program from them and passes both to
 * the engine choice. A std::runtime_error from an engine either becomes a DomainError or, while a
 * second engine can still be tried, is kept as text for the log and a later error.
 */
#include "ocr/engine.h"

#include <charconv>
#include <stdexcept>

#include "core/error.h"
#include "core/unicode.h"
#include "ocr/log.h"
#include "ocr/quillo.h"
#include "ocr/tesseract.h"

namespace brevanto::ocr {
namespace {

// A positive whole number, else the fallback.
std::uint64_t positive_number(std::string_view text, std::uint64_t fallback) {
  text = core::trim(text);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text has to be digits that fit in 64 bits: " 5000 " gives 5000, while "0",
  // "-5", "12px" and an empty text give the fallback.
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : fallback;
}

Recognition tesseract_text(const OcrSettings& settings, const std::string& program, std::string_view bytes,
                           std::string_view file_name) {
  try {
    return Recognition{run_tesseract(program, settings.languages, bytes, file_name), {}, "tesseract"};
  } catch (const std::runtime_error& e) {
    throw core::DomainError::import_error(std::string("OCR failed: ") + e.what());
  }
}

}  // namespace

OcrSettings read_ocr_settings(const storage::SqliteStorage& storage) {
  OcrSettings s;
  // The value already in s is handed over as the default, so the initialisers in OcrSettings
  // decide the defaults.
  s.enabled = storage::get_setting(storage, "default", "ocr_enabled", s.enabled);
  s.engine = storage::get_setting(storage, "default", "ocr_engine", s.engine);
  s.quillo_service_url = storage::get_setting(storage, "default", "quillo_service_url", s.quillo_service_url);
  s.binary_path = storage::get_setting(storage, "default", "ocr_binary_path", s.binary_path);
  s.languages = storage::get_setting(storage, "default", "ocr_languages", s.languages);
  // An empty text does not parse, so a missing setting keeps the bound already in s.
  s.max_image_pixels =
      positive_number(storage::get_setting(storage, "default", "ocr_max_image_pixels", ""), s.max_image_pixels);
  return s;
}

std::string tesseract_program(const OcrSettings& settings) {
  const std::string_view path = core::trim(settings.binary_path);
  return path.empty() ? "tesseract" : std::string(path);
}

Recognition recognize_with_engine(const OcrSettings& settings, const std::string& program, std::string_view bytes,
                                  std::string_view file_name) {
  if (settings.engine == "tesseract") {
    try {
      // The result is dropped: the call only probes the program, so that a failure here becomes a
      // validation error instead of "OCR failed".
      tesseract_version(program);
    } catch (const std::runtime_error& e) {
      throw core::DomainError::validation(std::string("error.ocr.binary_missing|reason=") + e.what());
    }
    return tesseract_text(settings, program, bytes, file_name);
  }
  std::string quillo_reason;
  try {
    OcrResult result = quillo_recognize(settings.quillo_service_url, bytes, file_name);
    return Recognition{std::move(result.text), std::move(result.lines), "quillo"};
  } catch (const std::runtime_error& e) {
    // Only the fixed choice "quillo" ends here; otherwise the reason must outlive the handler,
    // hence the copy declared before the try.
    if (settings.engine == "quillo") throw core::DomainError::import_error(std::string("quillo failed: ") + e.what());
    quillo_reason = e.what();
  }
  log()->info("quillo unavailable ({}), falling back to Tesseract", quillo_reason);
  try {
    tesseract_version(program);
  } catch (const std::runtime_error& e) {
    throw core::DomainError::validation("error.ocr.no_engine_available|quillo=" + quillo_reason +
                                        "|tesseract=" + e.what());
  }
  return tesseract_text(settings, program, bytes, file_name);
}

}  // namespace brevanto::ocr
