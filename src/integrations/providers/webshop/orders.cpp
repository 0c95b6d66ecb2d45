/*
 * Turns a webshop order into a stored integration event and, for a paid one, a proposed sales
 * booking. Storing an order first decides whether it is paid, then builds the proposal, then
 * writes the row in one statement, and only after that updates the tally's counts and cursor. A
 * storage failure therefore leaves the tally as it was before that order. The remaining functions
 * help to read shop fields and describe the account settings the booking depends on.
 */
#include "integrations/providers/webshop/orders.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "integrations/catalog.h"
#include "integrations/drafts.h"
#include "integrations/error.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

// One statement, so two syncs at once cannot both propose the same order: the proposal and
// its review status are kept only when no event of the order carries a draft yet.
constexpr std::string_view kInsertOrderEvent =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status) "
    "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, NULL, CASE WHEN drafted.found THEN NULL ELSE ?9 END, NULL, NULL, "
    "CASE WHEN drafted.found THEN NULL ELSE ?10 END "
    "FROM (SELECT EXISTS (SELECT 1 FROM integration_events WHERE integration_id = ?2 AND external_id = ?5 "
    "AND match_status IS NOT NULL) AS found) AS drafted";

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string booking_day(const std::string& created_at) {
  // Keeps the date part as the shop wrote it, with no time zone conversion: "2024-05-03T23:10:00Z"
  // gives "2024-05-03". If the cut would fall inside a multi-byte character, the text is kept
  // whole, so the result is not broken UTF-8.
  if (created_at.size() > 10 && !is_continuation_byte(created_at[10])) return created_at.substr(0, 10);
  return created_at;
}

}  // namespace

SyncOutcome WebshopSyncTally::outcome() const {
  SyncOutcome out;
  out.events_processed = new_events;
  out.events_skipped = present_events;
  out.new_cursor = cursor;
  return out;
}

bool is_paid_order_status(std::string_view status) {
  const std::string lower = core::ascii_lower(status);
  return lower == "paid" || lower == "processing" || lower == "completed" || lower == "fulfilled";
}

SuggestedBooking build_webshop_booking(const WebshopOrder& order, const WebshopBookingConfig& config) {
  SuggestedBooking booking;
  booking.date = booking_day(order.created_at);
  booking.description = "Webshop order " + order.number + " \u2014 " + order.customer_name.value_or("Onbekende klant");
  if (!config.bank_webshop_account_id) {
    booking.issues.emplace_back(kIssueBankWebshopMissing);
    return booking;
  }
  if (!config.default_revenue_account_id) {
    booking.issues.emplace_back(kIssueRevenueMissing);
    return booking;
  }
  // For a total of 121.00 with 21.00 VAT the lines are debit 121.00, credit 100.00 and credit
  // 21.00. With no VAT the revenue line takes the full total and no VAT account is needed.
  booking.lines.push_back({*config.bank_webshop_account_id, order.total, {}, "Order " + order.number, {}, {}});
  // Throws DecimalOverflow for a difference the decimal cannot hold; the caller stores the
  // order without a proposal then.
  booking.lines.push_back(
      {*config.default_revenue_account_id, {}, order.total - order.total_tax, "Omzet order " + order.number, {}, {}});
  if (order.total_tax.is_positive()) {
    if (!config.vat_account_id) {
      // The two lines already added would not balance without the VAT line (121.00 against
      // 100.00), so they are taken back.
      booking.lines.clear();
      booking.issues.emplace_back(kIssueVatAccountMissing);
      return booking;
    }
    booking.lines.push_back({*config.vat_account_id, {}, order.total_tax, "BTW order " + order.number, {}, {}});
  }
  return booking;
}

bool is_later_time(std::string_view candidate, std::string_view than) {
  const auto a = core::parse_rfc3339(candidate);
  const auto b = core::parse_rfc3339(than);
  // Comparing instants matters when offsets differ: "2024-05-03T12:00:00+02:00" is 10:00 UTC and
  // so earlier than "2024-05-03T11:00:00Z", though its text sorts higher.
  if (a && b) return *a > *b;
  return candidate > than;
}

void store_webshop_order(const SyncContext& context, std::string_view provider, const Json& element,
                         const WebshopOrder& order, const WebshopBookingConfig& config, WebshopSyncTally& tally) {
  std::optional<std::string> proposal;
  std::optional<std::string> status;
  if (is_paid_order_status(order.status)) {
    // Set before the booking is built, so it survives an exception there. An unpaid order keeps a
    // null status, which the insert does not count as a draft, so the same order can still be
    // proposed once it is paid.
    status = std::string(kDraftPendingReview);
    try {
      proposal = json::to_json(build_webshop_booking(order, config));
    } catch (const std::exception&) {
      // An amount beyond the decimal's range: a draft without a proposal, which cannot be
      // confirmed until a person writes one.
    }
  }
  std::string payload;
  try {
    // With the replace handler, invalid UTF-8 in the shop's data becomes a replacement character
    // instead of making dump throw.
    payload = element.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    payload = "{}";
  }
  bool inserted = false;
  try {
    auto conn = context.storage.acquire();
    storage::execute(*conn, kInsertOrderEvent, core::new_uuid(), context.integration_id, context.company_id, provider,
                     order.external_id, "order." + order.status, payload, core::format_rfc3339_utc(core::now()),
                     proposal, status);
    // OR IGNORE skips a row that breaks a uniqueness rule without an error, and changes() is then
    // 0. It must be read on the same connection, before another statement runs there.
    inserted = conn->changes() == 1;
  } catch (const std::exception& e) {
    throw IntegrationError::storage(e.what());
  }
  if (inserted) {
    ++tally.new_events;
  } else {
    ++tally.present_events;
  }
  // Takes the maximum, so the order in which pages arrive does not matter. Orders already present
  // move the cursor too, while an order without a modification time leaves it alone.
  if (!order.modified_at.empty() &&
      (!tally.cursor || tally.cursor->empty() || is_later_time(order.modified_at, *tally.cursor))) {
    tally.cursor = order.modified_at;
  }
}

std::vector<FieldSpec> webshop_booking_fields() {
  const auto account = [](const std::string& id, const std::string& name) {
    // The field id keeps its "_id" ending, while the label and help keys are built from the name
    // without it.
    return with_help(account_field(id, "integrations.field." + name), "integrations.help." + name);
  };
  return {account("bank_webshop_account_id", "bank_webshop_account"),
          account("default_revenue_account_id", "default_revenue_account"), account("vat_account_id", "vat_account")};
}

std::optional<std::string> joined_name(std::string_view first, std::string_view last) {
  // With one part missing the joining space ends up at an edge and is trimmed away: "Jan" and ""
  // give "Jan".
  const std::string joined = std::string(first) + " " + std::string(last);
  const std::string_view trimmed = core::trim(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

core::Decimal amount_text(const Json& object, std::string_view member) {
  if (!object.is_object()) return {};
  const auto it = object.find(std::string(member));
  // A JSON number such as 12.5 is not accepted, only text, so it gives zero like an absent member.
  if (it == object.end() || !it->is_string()) return {};
  return core::Decimal::parse_wire(it->get_ref<const std::string&>()).value_or(core::Decimal{});
}

}  // namespace brevanto::integrations::providers
