/*
 * Takes an upload from raw bytes to a proposal: recognise finds the text by the cheapest route
 * that yields any, the parser turns it into fields, and those fields drive the searches for a
 * supplier rule and a relation. Picture sizes are checked before bytes go to an engine. Failures
 * differ in weight: a failed batch call or relation list only narrows the result, while an
 * oversized picture or a failed last engine ends the extraction.
 */
#include "ocr/extract.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "core/error.h"
#include "core/unicode.h"
#include "ocr/engine.h"
#include "ocr/image_header.h"
#include "ocr/log.h"
#include "ocr/parser.h"
#include "ocr/pdf.h"
#include "ocr/quillo.h"
#include "ocr/relation_match.h"
#include "relations/store.h"
#include "reports/account_totals.h"

namespace brevanto::ocr {
namespace {

// A text layer of fewer bytes than this is taken for a scan with a stray word or two.
constexpr std::size_t kMinTextLayerBytes = 40;
// Only the first page of this many relations is compared; a relation beyond it is never proposed.
constexpr std::uint32_t kRelationsToMatch = 1000;

// What recognise hands to the parser, whichever route produced it. The lines stay empty for both
// PDF routes, which yield text without boxes.
struct Text {
  std::string text;
  std::vector<OcrLine> lines;
  std::string source;
};

// A picture that declares more pixels than the bound costs more to decode than any receipt
// needs: refused before an engine sees it. Bytes of no picture format pass.
void refuse_oversized_picture(std::string_view bytes, std::uint64_t max_pixels) {
  const ImageHeader header = read_image_header(bytes);
  // A header too damaged to give a size passes as well. With a bound of 50,000,000, a picture of
  // 10000 × 6000 is refused and one of exactly 50,000,000 pixels is accepted.
  if (header.largest && header.largest->pixels() > max_pixels) {
    throw core::DomainError::validation("error.ocr.image_too_large|width=" + std::to_string(header.largest->width) +
                                        "&height=" + std::to_string(header.largest->height) +
                                        "&max_pixels=" + std::to_string(max_pixels));
  }
}

// The page texts of a scanned PDF through the service, or nothing to fall back on the engines.
std::optional<std::string> pdf_image_text(const OcrSettings& settings, const std::string& bytes) {
  std::vector<OcrBatchItem> pages;
  try {
    for (std::string& image : pdf_page_images(bytes)) {
      // The name is built before the push, so numbering starts at "page-1.jpg".
      pages.push_back({"page-" + std::to_string(pages.size() + 1) + ".jpg", std::move(image)});
    }
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  // Outside both try blocks, so a refusal ends the extraction instead of falling back, and every
  // page is checked before the first one is sent.
  for (const OcrBatchItem& page : pages) refuse_oversized_picture(page.bytes, settings.max_image_pixels);
  if (pages.empty()) return std::nullopt;
  nlohmann::ordered_json reply;
  try {
    reply = quillo_recognize_batch(settings.quillo_service_url, pages);
  } catch (const std::runtime_error& e) {
    log()->info("quillo batch on PDF images failed: {}", e.what());
    return std::nullopt;
  }
  if (!reply.is_object()) return std::nullopt;
  const nlohmann::ordered_json* items = nullptr;
  // The list may stand under either name; "items" wins when both are arrays, and a member that is
  // no array is passed over.
  for (const char* member : {"items", "results"}) {
    auto it = reply.find(member);
    if (it != reply.end() && it->is_array()) {
      items = &*it;
      break;
    }
  }
  if (items == nullptr) return std::nullopt;
  const std::vector<std::string> texts =
      reports::collect_text_column(std::vector<nlohmann::ordered_json>(items->begin(), items->end()));
  // This also holds for an empty list. One page with text is enough to keep the result, and blank
  // pages then still get their page break.
  if (std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return core::is_blank(t); })) {
    return std::nullopt;
  }
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += kPageBreak;
    joined += texts[i];
  }
  return joined;
}

Text recognise(const OcrSettings& settings, const Upload& upload) {
  // For a PDF this check finds no picture format and passes; its page images are checked in
  // pdf_image_text.
  refuse_oversized_picture(upload.bytes, settings.max_image_pixels);
  if (upload.bytes.starts_with("%PDF-")) {
    // The size is measured after trimming, so padding does not count, but the layer is returned
    // untrimmed.
    if (auto layer = pdf_text_layer(upload.bytes); layer && core::trim(*layer).size() >= kMinTextLayerBytes) {
      return {std::move(*layer), {}, "pdf"};
    }
    if (auto pages = pdf_image_text(settings, upload.bytes)) return {std::move(*pages), {}, "pdf-images"};
  }
  // Reached by pictures and by PDFs for which both routes above gave nothing; the engine then gets
  // the whole PDF.
  Recognition r = recognize_with_engine(settings, tesseract_program(settings), upload.bytes, upload.file_name);
  return {std::move(r.text), std::move(r.lines), std::move(r.source)};
}

std::optional<SupplierMatch> relation_match(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const ParsedInvoice& parsed) {
  std::vector<core::Relation> relations;
  try {
    relations = relations::list_relations(storage, company_id, std::nullopt,
                                          core::ListParams{std::nullopt, std::nullopt, 1, kRelationsToMatch})
                    .items;
  } catch (const std::exception& e) {
    // A DomainError is logged by its own text, other exceptions by what(). Either way the
    // extraction goes on without a relation.
    const auto* domain = dynamic_cast<const core::DomainError*>(&e);
    log()->warn("relations list voor fuzzy match faalde: {}", domain != nullptr ? domain->text() : e.what());
    return std::nullopt;
  }
  std::optional<SupplierMatch> by_supplier;
  if (parsed.supplier) by_supplier = match_relation_by_supplier(*parsed.supplier, relations);
  std::optional<SupplierMatch> by_tokens = match_relation_by_tokens(parsed.raw_text, relations);
  // The token match has to score strictly higher: at 0.8 against 0.8 the supplier match stays.
  if (by_supplier && by_tokens) return by_tokens->score > by_supplier->score ? by_tokens : by_supplier;
  return by_supplier ? by_supplier : by_tokens;
}

}  // namespace

Extraction extract_document(const storage::SqliteStorage& storage, const std::string& company_id,
                            const OcrSettings& settings, const Upload& upload) {
  if (upload.bytes.empty()) throw core::DomainError::import_error("No file uploaded");
  Text text = recognise(settings, upload);
  // Only the source is moved out here; text and lines are still needed by the parser in the same
  // initialiser.
  Extraction extraction{upload.file_name, std::move(text.source), parse_invoice_text(text.text, text.lines), {}, {}};
  // Anything but exactly "false" leaves suggestions on, a missing setting included.
  const bool suggestions = storage::get_setting(storage, "default", "account_suggestions_enabled", "true") != "false";
  if (suggestions && extraction.parsed.supplier) {
    // Not guarded like the relation search: an error while reading the rules reaches the caller.
    extraction.rule = supplier_rule_match(storage, company_id, *extraction.parsed.supplier);
  }
  extraction.supplier_match = relation_match(storage, company_id, extraction.parsed);
  return extraction;
}

}  // namespace brevanto::ocr
