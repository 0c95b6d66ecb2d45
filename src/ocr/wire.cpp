/*
 * Builds two replies of the OCR routes: the state of the tesseract program and the flat form of
 * one extraction. The first starts the program to learn whether it answers; the second only copies
 * fields.
 */
#include "ocr/wire.h"

#include <stdexcept>

#include "ocr/engine.h"
#include "ocr/tesseract.h"

namespace brevanto::ocr {

OcrStatus ocr_status(const storage::SqliteStorage& storage) {
  const OcrSettings settings = read_ocr_settings(storage);
  OcrStatus status{settings.enabled == "true", tesseract_program(settings), settings.languages, false, std::nullopt};
  try {
    // The banner doubles as the presence test: a throw leaves version empty, and installed follows
    // from that. The program is asked even when the settings disable OCR.
    status.version = tesseract_version(status.binary);
  } catch (const std::runtime_error&) {
    // Not installed, or not answering: the status says so.
  }
  status.installed = status.version.has_value();
  return status;
}

ExtractionReply extraction_reply(const Extraction& e) {
  const ParsedInvoice& p = e.parsed;
  ExtractionReply reply;
  reply.filename = e.file_name;
  reply.source = e.source;
  reply.date = p.date;
  reply.total = p.total;
  reply.vat_amount = p.vat_amount;
  reply.vat_rate = p.vat_rate;
  reply.vat_lines = p.vat_lines;
  reply.subtotal = p.subtotal;
  reply.supplier_guess = p.supplier;
  reply.supplier_match = e.supplier_match;
  reply.validation = p.validation;
  reply.raw_text = p.raw_text;
  // Without a rule the seven fields below stay empty.
  if (const std::optional<RuleSuggestion>& rule = e.rule) {
    reply.suggested_account_id = rule->account_id;
    reply.suggested_vat_rate = rule->vat_rate;
    reply.suggested_relation_id = rule->relation_id;
    reply.matched_pattern = rule->matched_pattern;
    reply.match_times_used = rule->times_used;
    reply.match_kind = rule->match_kind;
    reply.confidence = rule->confidence;
  }
  return reply;
}

}  // namespace brevanto::ocr
