#pragma once
// Integration drafts: rows of integration_events whose review status (match_status) is set.
// A provider sync inserts them (INSERT OR IGNORE, so a fetched-again event keeps its row);
// a person rejects or corrects them; only the draft confirmation books them. NULL status
// means a plain event, no draft; "confirmed", "auto_booked" and "rejected" are final.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "storage/sqlite.h"
#include "storage/sqlite_storage.h"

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

// A stored JSON text of a draft (its proposal, payload or match reasons) as it parses, without
// further checks; null when absent or no JSON. The draft forms of integrations/wire.h write
// them so.
void write_stored_json(json::Writer& w, const std::optional<std::string>& text);

// ---- the review of drafts; database failures throw DomainError::storage ----

inline constexpr std::int64_t kDraftListDefault = 200;
inline constexpr std::int64_t kDraftListMax = 1000;

// The company's drafts in that status, of one integration when given, newest first, at most
// limit of them (clamped to 1..1000). Drafts whose integration is gone are not listed.
std::vector<IntegrationDraft> list_drafts(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const std::string& status, const std::optional<std::string>& integration_id,
                                          std::int64_t limit);

struct DraftCounts {
  std::int64_t pending_total = 0;
  std::int64_t pending_high = 0;
  std::int64_t pending_medium = 0;
  std::int64_t pending_low_or_none = 0;
  std::int64_t auto_booked_last_7d = 0;  // processed_at from seven days before the clock's now
};
// Over every draft of the company, those of deleted integrations too.
DraftCounts count_drafts(const storage::SqliteStorage& storage, const std::string& company_id);

// The draft with its payload and match reasons; none for an unknown id, another company's
// draft, or one whose integration is gone.
std::optional<IntegrationDraft> get_draft(const storage::SqliteStorage& storage, const std::string& id,
                                          const std::string& company_id);

// Sets a pending draft to "rejected"; false when no pending draft of the company has the id.
bool reject_draft(const storage::SqliteStorage& storage, const std::string& id, const std::string& company_id);

// A pending draft's proposal and matches: each given value replaces the stored one, an absent
// one keeps it. A draft in any other status is left alone.
void update_draft(const storage::SqliteStorage& storage, const std::string& id, const std::string& company_id,
                  const std::optional<std::string>& suggestion_json, const std::optional<std::string>& matched_invoice_id,
                  const std::optional<std::string>& matched_relation_id);

}  // namespace brevanto::integrations
