#include "integrations/drafts.h"

#include <nlohmann/json.hpp>

#include "integrations/store.h"

namespace brevanto::integrations {
namespace {

// Stored JSON as it parses, without further checks; null when absent or no JSON.
void write_stored_json(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  nlohmann::ordered_json value;  // null
  if (text) value = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) value = nullptr;
  w.free_value(value);
}

}  // namespace

IntegrationDraft IntegrationDraft::from_row(const storage::Row& row) {
  return {row.text("id"),
          row.text("integration_id"),
          row.text("integration_name"),
          row.text("provider"),
          row.text("external_id"),
          row.text("event_type"),
          row.opt_text("match_confidence"),
          row.opt_text("matched_invoice_id"),
          row.opt_text("matched_relation_id"),
          row.opt_text("match_status"),
          row.text("processed_at"),
          row.opt_text("transaction_id"),
          row.opt_text("suggested_lines_json"),
          row.text("payload_json"),
          row.opt_text("match_reasons_json")};
}

void write_draft(json::Writer& w, const IntegrationDraft& draft, bool with_detail) {
  w.begin_object();
  w.key("id");
  w.string(draft.id);
  w.key("integration_id");
  w.string(draft.integration_id);
  w.key("integration_name");
  w.string(draft.integration_name);
  w.key("provider");
  w.string(draft.provider);
  w.key("external_id");
  w.string(draft.external_id);
  w.key("event_type");
  w.string(draft.event_type);
  w.key("match_confidence");
  write_text_or_null(w, draft.match_confidence);
  w.key("matched_invoice_id");
  write_text_or_null(w, draft.matched_invoice_id);
  w.key("matched_relation_id");
  write_text_or_null(w, draft.matched_relation_id);
  w.key("match_status");
  write_text_or_null(w, draft.match_status);
  w.key("processed_at");
  w.string(draft.processed_at);
  w.key("transaction_id");
  write_text_or_null(w, draft.transaction_id);
  write_stored_json(w, "suggestion", draft.suggested_lines_json);
  if (with_detail) {
    write_stored_json(w, "payload", draft.payload_json);
    write_stored_json(w, "match_reasons", draft.match_reasons_json);
  }
  w.end_object();
}

}  // namespace brevanto::integrations
