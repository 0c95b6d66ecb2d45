/*
 * Looks up and writes integration_events rows for one integration. store_events opens the
 * transaction and passes its connection, row by row, to the insert callback; insert_event can do
 * that work once context and provider are bound to it. event_exists and store_events turn
 * exceptions into storage errors, while insert_event lets them through to its caller.
 */
#include "integrations/providers/payments/events.h"

#include "core/clock.h"
#include "core/uuid.h"
#include "integrations/error.h"
#include "storage/sqlite.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations::providers {
namespace {

constexpr std::string_view kEventExists =
    "SELECT 1 FROM integration_events WHERE integration_id = ?1 AND external_id = ?2 AND event_type = ?3";
// The provider is bound as ?14 and the bank line as ?15, out of column order, so these numbers
// must stay in step with the argument order in insert_event.
constexpr std::string_view kInsertEvent =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status, bank_staging_line_id) "
    "VALUES (?1, ?2, ?3, ?14, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?15)";

}  // namespace

bool event_exists(const SyncContext& context, const std::string& external_id, const std::string& event_type) {
  try {
    auto conn = context.storage.acquire();
    return storage::query_int(*conn, kEventExists, context.integration_id, external_id, event_type) == 1;
  } catch (const std::exception& e) {
    throw IntegrationError::storage(e.what());
  }
}

bool insert_event(storage::Connection& conn, const SyncContext& context, std::string_view provider, const EventRow& row,
                  const std::string& processed_at) {
  storage::execute(conn, kInsertEvent, core::new_uuid(), context.integration_id, context.company_id, row.external_id,
                   row.event_type, row.payload, processed_at, row.confidence, row.reasons, row.suggestion, row.invoice,
                   row.relation, row.status, std::string(provider), row.bank_line);
  // OR IGNORE raises no error for a duplicate, so a change count of 0 is the sign of it.
  return conn.changes() == 1;
}

void store_events(const SyncContext& context, const std::vector<EventRow>& rows, SyncOutcome& outcome,
                  const EventInsert& insert) {
  if (rows.empty()) return;
  std::uint64_t inserted = 0;
  try {
    storage::DbTransaction db = context.storage.begin();
    const std::string now = core::format_rfc3339_utc(core::now());
    for (const EventRow& row : rows) inserted += insert(db.conn(), row, now) ? 1 : 0;
    db.commit();
  } catch (const std::exception& e) {
    throw IntegrationError::storage(e.what());
  }
  // Reached only after the commit, so a failure leaves the counts untouched. Of 5 rows with 3
  // inserted, 3 count as processed and 2 as skipped.
  outcome.events_processed += inserted;
  outcome.events_skipped += rows.size() - inserted;
}

}  // namespace brevanto::integrations::providers
