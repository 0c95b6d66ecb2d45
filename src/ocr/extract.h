#pragma once
// The reading of one uploaded receipt or invoice: its text (a PDF's text layer, the JPEG pages
// of a scanned PDF through the service's batch call, or the engines), the parsed fields, the
// learned supplier rule and the relation it most likely is. It proposes; it writes nothing.

#include <optional>
#include <string>

#include "ocr/model.h"
#include "ocr/supplier_rules.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ocr {

inline constexpr std::string_view kPageBreak = "\n\n--- page break ---\n\n";

struct Upload {
  std::string file_name;
  std::string bytes;
};

struct Extraction {
  std::string file_name;
  std::string source;  // "pdf", "pdf-images", "quillo" or "tesseract"
  ParsedInvoice parsed;
  std::optional<SupplierMatch> supplier_match;
  std::optional<RuleSuggestion> rule;
};

// settings: those of read_ocr_settings, recognition switched on. Throws DomainError: Import
// "No file uploaded", Validation "error.ocr.image_too_large|width=...&height=...&max_pixels=..."
// for a picture (the upload, or a page of a scanned PDF) that declares more pixels than
// settings.max_image_pixels, the errors of recognize_with_engine, Storage when the rules cannot
// be read; ChildrenBusy (ocr/process.h) when too many outside programs run.
Extraction extract_document(const storage::SqliteStorage& storage, const std::string& company_id,
                            const OcrSettings& settings, const Upload& upload);

}  // namespace brevanto::ocr
