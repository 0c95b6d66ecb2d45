#pragma once
// Integration drafts: rows of integration_events whose review status (match_status) is set.
// A provider sync inserts them (INSERT OR IGNORE, so a fetched-again event keeps its row);
// a person rejects or corrects them; only the draft confirmation books them. NULL status
// means a plain event, no draft; "confirmed", "auto_booked" and "rejected" are final.

#include <optional>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "storage/sqlite.h"

namespace brevanto::integrations {

inline constexpr std::string_view kDraftPendingReview = "pending_review";
inline constexpr std::string_view kDraftSettlementPendingBank = "settlement_pending_bank";
inline constexpr std::string_view kDraftConfirmed = "confirmed";
inline constexpr std::string_view kDraftAutoBooked = "auto_booked";
inline constexpr std::string_view kDraftRejected = "rejected";

// One row of integration_events with its integration's name.
struct IntegrationDraft {
  std::string id;
  std::string integration_id;
  std::string integration_name;
  std::string provider;
  std::string external_id;
  std::string event_type;
  std::optional<std::string> match_confidence;  // "high", "medium", "low" or "none"
  std::optional<std::string> matched_invoice_id;
  std::optional<std::string> matched_relation_id;
  std::optional<std::string> match_status;
  std::string processed_at;
  std::optional<std::string> transaction_id;  // decimal text once booked
  std::optional<std::string> suggested_lines_json;
  std::string payload_json;
  std::optional<std::string> match_reasons_json;

  // A row holding these columns under these names (integration_name from the integration's
  // `name`). Throws DomainError::storage when one is missing or of another type.
  static IntegrationDraft from_row(const storage::Row& row);
};

// The draft as lists show it: id ... transaction_id, then `suggestion` (the stored proposal as
// it parses, null when it is no JSON). with_detail adds `payload` and `match_reasons`, each
// null when it is no JSON, for the single-draft form.
void write_draft(json::Writer& w, const IntegrationDraft& draft, bool with_detail);

}  // namespace brevanto::integrations
