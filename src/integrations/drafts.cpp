/*
 * Lists, counts, fetches, rejects and corrects the review rows of integration_events, each through
 * one fixed SQL statement. Every statement is bound to a company, so an id alone never reaches
 * another company's row. Listing and fetching join the integration for its name and share
 * from_row, while counting reads the events table alone. The two changing statements carry the
 * pending_review condition in their WHERE clause, so the check and the change are one step and no
 * earlier read is needed.
 */
#include "integrations/drafts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "core/clock.h"

namespace brevanto::integrations {
namespace {

// The list form shows neither payload nor match reasons, so they are not read.
constexpr std::string_view kListDrafts =
    "SELECT e.id, e.integration_id, i.name AS integration_name, e.provider, e.external_id, e.event_type, "
    "e.match_confidence, e.suggested_lines_json, e.matched_invoice_id, e.matched_relation_id, e.match_status, "
    "e.processed_at, e.transaction_id, '' AS payload_json, NULL AS match_reasons_json "
    "FROM integration_events e JOIN integrations i ON i.id = e.integration_id "
    "WHERE e.company_id = ?1 AND e.match_status = ?2 AND (?3 IS NULL OR e.integration_id = ?3) "
    "ORDER BY e.processed_at DESC LIMIT ?4";
// Yields the same fifteen column names as the list query, since from_row reads both results by
// name; a column added to the draft has to go into both. The status is not tested, so a row is
// found whatever its match_status.
constexpr std::string_view kGetDraft =
    "SELECT e.id, e.integration_id, i.name AS integration_name, e.provider, e.external_id, e.event_type, "
    "e.match_confidence, e.suggested_lines_json, e.matched_invoice_id, e.matched_relation_id, e.match_status, "
    "e.processed_at, e.transaction_id, e.payload_json, e.match_reasons_json "
    "FROM integration_events e JOIN integrations i ON i.id = e.integration_id "
    "WHERE e.id = ?1 AND e.company_id = ?2";
// ?2 is SQLite's date-time text of seven days ago; processed_at is RFC 3339 text, and the two
// are compared as text.
constexpr std::string_view kCountDrafts =
    "SELECT "
    "IFNULL(SUM(match_status = 'pending_review'), 0), "
    "IFNULL(SUM(match_status = 'pending_review' AND match_confidence = 'high'), 0), "
    "IFNULL(SUM(match_status = 'pending_review' AND match_confidence = 'medium'), 0), "
    "IFNULL(SUM(match_status = 'pending_review' AND match_confidence IN ('low', 'none')), 0), "
    "IFNULL(SUM(match_status = 'auto_booked' AND processed_at >= ?2), 0) "
    "FROM integration_events WHERE company_id = ?1";
// Of two rejections of the same draft only the first matches; the second finds the status already
// changed and touches no row.
constexpr std::string_view kRejectDraft =
    "UPDATE integration_events SET match_status = 'rejected' "
    "WHERE id = ?1 AND company_id = ?2 AND match_status = 'pending_review'";
// A NULL parameter falls back to the column's own value. Binding NULL, "inv-7", NULL for ?3 to ?5
// changes the invoice alone. It follows that a stored match cannot be cleared to NULL through this
// statement.
constexpr std::string_view kUpdateDraft =
    "UPDATE integration_events SET suggested_lines_json = IFNULL(?3, suggested_lines_json), "
    "matched_invoice_id = IFNULL(?4, matched_invoice_id), matched_relation_id = IFNULL(?5, matched_relation_id) "
    "WHERE id = ?1 AND company_id = ?2 AND match_status = 'pending_review'";

}  // namespace

void write_stored_json(json::Writer& w, const std::optional<std::string>& text) {
  nlohmann::ordered_json value;  // null
  // With exceptions off, text that does not parse, such as {"a":1 without its closing brace, comes
  // back as a discarded value, which the next line turns into null. One damaged column therefore
  // does not spoil the whole reply. The ordered type keeps object members in their stored order.
  if (text) value = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) value = nullptr;
  w.free_value(value);
}

IntegrationDraft IntegrationDraft::from_row(const storage::Row& row) {
  // The values fill the struct by position, so their order must be that of the field declarations;
  // two swapped text fields would still compile. Columns read with opt_text may be NULL.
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

std::vector<IntegrationDraft> list_drafts(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const std::string& status, const std::optional<std::string>& integration_id,
                                          std::int64_t limit) {
  std::vector<IntegrationDraft> out;
  auto conn = storage.acquire();
  // The clamp turns a limit of 0 into 1 and 5000 into 1000. It also keeps negative numbers from
  // SQLite, which takes a negative LIMIT as no limit at all.
  storage::query(*conn, kListDrafts, [&](const storage::Row& row) { out.push_back(IntegrationDraft::from_row(row)); },
                 company_id, status, integration_id, std::clamp<std::int64_t>(limit, 1, kDraftListMax));
  return out;
}

DraftCounts count_drafts(const storage::SqliteStorage& storage, const std::string& company_id) {
  const std::string week_ago = core::format_sqlite_timestamp(core::now() - std::chrono::days(7));
  auto conn = storage.acquire();
  // Each SUM adds up comparisons that are 1 or 0, and IFNULL gives 0 for a company without events,
  // where SUM is NULL. A pending draft with NULL confidence counts in the total but in none of the
  // three confidence groups, so those need not add up to it.
  storage::Statement st = conn->prepare(kCountDrafts);
  st.bind_all(company_id, week_ago);
  DraftCounts counts;
  if (st.step()) {
    const storage::Row& row = st.row();
    // The sums have no column names and are read by position: the SELECT list, these indexes and
    // the fields of DraftCounts must keep the same order.
    counts = {row.integer_at(0), row.integer_at(1), row.integer_at(2), row.integer_at(3), row.integer_at(4)};
  }
  return counts;
}

std::optional<IntegrationDraft> get_draft(const storage::SqliteStorage& storage, const std::string& id,
                                          const std::string& company_id) {
  auto conn = storage.acquire();
  storage::Statement st = conn->prepare(kGetDraft);
  st.bind_all(id, company_id);
  if (!st.step()) return std::nullopt;
  return IntegrationDraft::from_row(st.row());
}

bool reject_draft(const storage::SqliteStorage& storage, const std::string& id, const std::string& company_id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kRejectDraft, id, company_id);
  // The change count belongs to the connection, so it must be read from the one that ran the
  // update, before that runs anything else.
  return conn->changes() > 0;
}

void update_draft(const storage::SqliteStorage& storage, const std::string& id, const std::string& company_id,
                  const std::optional<std::string>& suggestion_json, const std::optional<std::string>& matched_invoice_id,
                  const std::optional<std::string>& matched_relation_id) {
  storage::execute(*storage.acquire(), kUpdateDraft, id, company_id, suggestion_json, matched_invoice_id,
                   matched_relation_id);
}

}  // namespace brevanto::integrations
