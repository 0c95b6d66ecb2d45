#include "ocr/wire.h"

#include <stdexcept>

#include "ocr/engine.h"
#include "ocr/tesseract.h"

namespace brevanto::ocr {
namespace {

template <class T, class Write>
void optional_value(json::Writer& w, const std::optional<T>& value, Write&& write) {
  if (value) {
    write(*value);
  } else {
    w.null();
  }
}

void optional_text(json::Writer& w, const std::optional<std::string>& value) {
  optional_value(w, value, [&](const std::string& v) { w.string(v); });
}

void optional_decimal(json::Writer& w, const std::optional<core::Decimal>& value) {
  optional_value(w, value, [&](const core::Decimal& v) { w.decimal(v); });
}

template <class Int>
void optional_integer(json::Writer& w, const std::optional<Int>& value) {
  optional_value(w, value, [&](Int v) { w.integer(static_cast<std::int64_t>(v)); });
}

void write_parsed_fields(json::Writer& w, const ParsedInvoice& p) {
  w.key("date");
  optional_text(w, p.date);
  w.key("total");
  optional_decimal(w, p.total);
  w.key("vat_amount");
  optional_decimal(w, p.vat_amount);
  w.key("vat_rate");
  optional_integer(w, p.vat_rate);
  w.key("vat_lines");
  w.begin_array();
  for (const VatLine& line : p.vat_lines) {
    w.begin_object();
    w.key("rate");
    w.integer(line.rate);
    w.key("amount");
    w.decimal(line.amount);
    w.end_object();
  }
  w.end_array();
  w.key("subtotal");
  optional_decimal(w, p.subtotal);
  w.key("supplier_guess");
  optional_text(w, p.supplier);
}

}  // namespace

OcrStatus ocr_status(const storage::SqliteStorage& storage) {
  const OcrSettings settings = read_ocr_settings(storage);
  OcrStatus status{settings.enabled == "true", tesseract_program(settings), settings.languages, std::nullopt};
  try {
    status.version = tesseract_version(status.binary);
  } catch (const std::runtime_error&) {
    // Not installed, or not answering: the status says so.
  }
  return status;
}

void write_status(json::Writer& w, const OcrStatus& status) {
  w.begin_object();
  w.key("enabled");
  w.boolean(status.enabled);
  w.key("binary");
  w.string(status.binary);
  w.key("languages");
  w.string(status.languages);
  w.key("installed");
  w.boolean(status.version.has_value());
  w.key("version");
  optional_text(w, status.version);
  w.end_object();
}

void write_rules(json::Writer& w, const std::vector<SupplierRule>& rules) {
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const SupplierRule& rule : rules) {
    w.begin_object();
    w.key("supplier_pattern");
    w.string(rule.supplier_pattern);
    w.key("account_id");
    w.string(rule.account_id);
    w.key("vat_rate");
    optional_integer(w, rule.vat_rate);
    w.key("relation_id");
    optional_text(w, rule.relation_id);
    w.key("times_used");
    w.integer(rule.times_used);
    w.key("last_used_at");
    w.string(rule.last_used_at);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_extraction(json::Writer& w, const Extraction& e) {
  const ParsedInvoice& p = e.parsed;
  w.begin_object();
  w.key("filename");
  w.string(e.file_name);
  w.key("source");
  w.string(e.source);
  write_parsed_fields(w, p);
  w.key("supplier_match");
  if (e.supplier_match) {
    w.begin_object();
    w.key("relation_id");
    w.string(e.supplier_match->relation_id);
    w.key("relation_name");
    w.string(e.supplier_match->relation_name);
    w.key("score");
    w.number(e.supplier_match->score);
    w.end_object();
  } else {
    w.null();
  }
  w.key("validation");
  w.begin_object();
  w.key("vat_consistent");
  optional_value(w, p.validation.vat_consistent, [&](bool v) { w.boolean(v); });
  w.key("warnings");
  w.begin_array();
  for (const std::string& warning : p.validation.warnings) w.string(warning);
  w.end_array();
  w.end_object();
  w.key("raw_text");
  w.string(p.raw_text);
  const std::optional<RuleSuggestion>& rule = e.rule;
  w.key("suggested_account_id");
  optional_text(w, rule ? std::optional(rule->account_id) : std::nullopt);
  w.key("suggested_vat_rate");
  optional_integer(w, rule ? rule->vat_rate : std::nullopt);
  w.key("suggested_relation_id");
  optional_text(w, rule ? rule->relation_id : std::nullopt);
  w.key("matched_pattern");
  optional_text(w, rule ? std::optional(rule->matched_pattern) : std::nullopt);
  w.key("match_times_used");
  optional_integer(w, rule ? rule->times_used : std::nullopt);
  w.key("match_kind");
  optional_text(w, rule ? std::optional(rule->match_kind) : std::nullopt);
  w.key("confidence");
  optional_text(w, rule ? rule->confidence : std::nullopt);
  w.end_object();
}

}  // namespace brevanto::ocr
