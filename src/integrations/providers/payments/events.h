#pragma once
// The integration_events rows a payment service's sync writes: a page's rows in one database
// transaction, a row the integration holds already counted as skipped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/registry.h"

namespace brevanto::storage {
class Connection;
}

namespace brevanto::integrations::providers {

// One row of integration_events as the sync is about to write it.
struct EventRow {
  std::string external_id;
  std::string event_type;
  std::string payload;
  std::optional<std::string> confidence = std::nullopt;
  std::optional<std::string> reasons = std::nullopt;
  std::optional<std::string> suggestion = std::nullopt;
  std::optional<std::string> invoice = std::nullopt;
  std::optional<std::string> relation = std::nullopt;
  std::optional<std::string> status = std::nullopt;  // NULL: an event, no draft
  std::optional<std::int64_t> bank_line = std::nullopt;  // a payout's staged bank line, once found
  bool one_draft_per_payment = false;  // a paid-like payment event: a draft only if it is the payment's first
};

// Whether the integration holds the event already. Throws IntegrationError Storage.
bool event_exists(const SyncContext& context, const std::string& external_id, const std::string& event_type);

// Inserts the row as it stands, unless the integration holds it already; true when inserted.
bool insert_event(storage::Connection& conn, const SyncContext& context, std::string_view provider, const EventRow& row,
                  const std::string& processed_at);

// Writes the rows through insert (true: written) in one database transaction and counts them
// in outcome as processed or skipped. Throws IntegrationError Storage; then nothing is written.
using EventInsert = std::function<bool(storage::Connection&, const EventRow&, const std::string& processed_at)>;
void store_events(const SyncContext& context, const std::vector<EventRow>& rows, SyncOutcome& outcome,
                  const EventInsert& insert);

}  // namespace brevanto::integrations::providers
