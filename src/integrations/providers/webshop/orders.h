#pragma once
// What the two webshop syncs share: the order as both read it, the proposed sales booking of a
// paid order, and the one write of an order as an integration event.
//
//   WebshopSyncTally tally{.cursor = context.last_cursor};
//   for (each order of a page) store_webshop_order(context, "shopify", element, order, config, tally);
//   return tally.outcome();
//
// An order gets one event row per status it is seen in ("order.pending", "order.paid"). Only
// the first paid-like event of an order carries a proposal: an order seen "processing" and
// later "completed" is proposed, and so booked, once.
//
// The cursor is the newest modification time seen, not a creation time: an order created
// before the last sync and paid after it is modified after it, so the next sync asks for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/provider_config_wire.h"
#include "integrations/registry.h"
#include "integrations/suggested_booking_wire.h"

namespace brevanto::integrations::providers {

struct WebshopOrder {
  std::string external_id;  // the shop's own id, as text
  std::string number;       // the number people see
  std::string created_at;   // as the shop sent it
  std::string modified_at;  // as the shop sent it; empty when it sent none
  std::string currency = "EUR";
  std::string status;  // empty when absent
  std::optional<std::string> customer_name;
  core::Decimal total;      // including VAT
  core::Decimal total_tax;  // the VAT within total
};

// The running totals of one sync.
struct WebshopSyncTally {
  std::uint64_t new_events = 0;
  std::uint64_t present_events = 0;
  std::optional<std::string> cursor;  // starts as the integration's last cursor

  SyncOutcome outcome() const;
};

// "paid", "processing", "completed" or "fulfilled", ASCII letters in any case; nothing trimmed.
bool is_paid_order_status(std::string_view status);

// The sales booking of a paid order: bank debit total, revenue credit total less VAT, VAT
// credit. A missing account (checked bank, revenue, VAT) gives its issue and no lines.
SuggestedBooking build_webshop_booking(const WebshopOrder& order, const WebshopBookingConfig& config);

// The newer of two shop times: by instant when both read as RFC 3339, else byte-wise (the
// shops' offset-less UTC times compare that way).
bool is_later_time(std::string_view candidate, std::string_view than);

// Stores the order as one integration event (once per order and status) and counts it: new,
// or already present. provider: "shopify" or "woocommerce". Throws IntegrationError Storage.
void store_webshop_order(const SyncContext& context, std::string_view provider, const nlohmann::ordered_json& element,
                         const WebshopOrder& order, const WebshopBookingConfig& config, WebshopSyncTally& tally);

// The booking accounts that follow a webshop's address in its configuration form.
std::vector<FieldSpec> webshop_booking_fields();

// The customer's name from two parts: joined by one space and trimmed; nothing when empty.
std::optional<std::string> joined_name(std::string_view first, std::string_view last);

// The member as decimal text ("12.50"); zero when absent, no text or unreadable.
core::Decimal amount_text(const nlohmann::ordered_json& object, std::string_view member);

}  // namespace brevanto::integrations::providers
