// The whole extraction road of an uploaded PDF: the text layer or the page images read by the
// PDF reader program, the parser, the learned supplier rules and the relation match. The
// recognition service stands at a port where nothing listens, so a scanned PDF ends at its
// refusal and no picture is ever recognised; what is not a PDF takes the engine road, which
// is not this target's.

#include <string>

#include "core/error.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/database.h"
#include "ocr/extract.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(ocr_extract) {
  if (!input.starts_with("%PDF-")) return;
  ocr::OcrSettings settings;
  settings.enabled = "true";
  settings.engine = "quillo";
  settings.quillo_service_url = "http://127.0.0.1:9";
  try {
    ocr::extract_document(fuzz::database(), fuzz::kCompany, settings, {"bon.pdf", std::string(input)});
  } catch (const core::DomainError&) {
  }
}
