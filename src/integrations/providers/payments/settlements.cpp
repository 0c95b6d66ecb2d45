/*
 * Links payouts to the staged bank lines on which their money arrived. match_pending_payouts reads
 * the events still waiting for the bank, extracts facts from each stored payload through the
 * kind's own function, and looks for an unbooked line by reference and amount. When one is found,
 * the proposal is built and the event moves to pending_review together with the line's id. Events
 * without a line keep their status, so a later call tries them again.
 */
#include "integrations/providers/payments/settlements.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/error.h"
#include "integrations/providers/client.h"
#include "integrations/providers/payments/matching.h"
#include "integrations/providers/payments/proposals.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

// The reference is the service's text: escaped, so that "%" or "_" in it cannot match any line.
constexpr std::string_view kBankLineCandidates =
    "SELECT id, amount FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' "
    "AND description LIKE ?2 ESCAPE '\\' "
    "AND CAST(amount AS REAL) BETWEEN CAST(?3 AS REAL) - 0.01 AND CAST(?3 AS REAL) + 0.01 ORDER BY id LIMIT 100";
// The status filter is the same one kCompleteSettlement tests again when it updates, so the two
// must change together.
constexpr std::string_view kPendingPayouts =
    "SELECT id, external_id, payload_json FROM integration_events WHERE integration_id = ?1 AND company_id = ?2 "
    "AND event_type = ?3 AND match_status = 'settlement_pending_bank'";
// Conditional on the status, so a concurrent run completes a draft once.
constexpr std::string_view kCompleteSettlement =
    "UPDATE integration_events SET match_status = 'pending_review', match_confidence = 'high', "
    "match_reasons_json = ?1, suggested_lines_json = ?2, bank_staging_line_id = ?5 "
    "WHERE id = ?3 AND company_id = ?4 AND match_status = 'settlement_pending_bank'";

// The comparison is strict: a difference of 0.004 matches, one of 0.005 does not.
const core::Decimal kPayoutTolerance = core::Decimal::from_parts(5, 3);  // 0.005

// Wraps the escaped reference in wildcards so it may stand anywhere in the description: "A_1"
// becomes "%A\_1%". An empty reference would give "%%", which fits any description;
// payout_bank_line returns before that.
std::string like_pattern(std::string_view reference) {
  std::string pattern = "%";
  for (char c : reference) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

// A canonical decimal text without trailing fraction zeros.
std::string plain(const core::Decimal& amount) {
  std::string text = amount.to_string();
  // Zeros are cut only behind a decimal point: "120.50" becomes "120.5" and "100.00" becomes
  // "100", but a plain "100" must not shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text;
}

}  // namespace

// Anything but a JSON object yields empty facts, and the empty reference then finds no bank line.
// The createdAt date is used only when the settledAt key is absent.
SettlementFacts settlement_facts(const nlohmann::ordered_json& settlement) {
  SettlementFacts facts;
  if (!settlement.is_object()) return facts;
  facts.reference = text_or_empty(settlement, "reference");
  facts.amount = decimal_at(settlement, "/amount/value").value_or(core::Decimal{});
  facts.date_text = text_or_empty(settlement, settlement.contains("settledAt") ? "settledAt" : "createdAt");
  return facts;
}

// The reference goes into both the booking's description and the detail of the match reason.
SettlementProposal payout_proposal(const PayoutKind& kind, const std::string& payout_id, const SettlementFacts& facts,
                                   const MollieSettlementConfig& config) {
  const SuggestedBooking booking = build_payout_booking(payout_id, std::string(kind.detail_prefix) + facts.reference,
                                                        facts.amount, facts.date_text, config, kind.label);
  return {json::to_json(booking), serialize_match_reasons({{std::string(kSettlementReason), facts.reference}})};
}

std::optional<std::int64_t> payout_bank_line(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::string_view reference, const core::Decimal& amount) {
  if (reference.empty()) return std::nullopt;
  std::optional<std::int64_t> found;
  auto conn = storage.acquire();
  // SQL compares rounded REAL values in a window of 0.01, so the exact decimal check decides here.
  // Rows come ordered by id and the first hit is kept, so of several fitting lines the lowest id
  // wins.
  storage::query(*conn, kBankLineCandidates, [&](const storage::Row& row) {
    const auto line_amount = core::Decimal::try_parse(row.text("amount"));
    if (!found && line_amount && (*line_amount - amount).abs() < kPayoutTolerance) found = row.integer("id");
  }, company_id, like_pattern(reference), plain(amount));
  return found;
}

// Unlike payout_bank_line, a failed lookup counts as no line found, so one failure does not end
// the loop in match_pending_payouts.
std::optional<std::int64_t> find_settlement_bank_line(const storage::SqliteStorage& storage,
                                                      const std::string& company_id, std::string_view reference,
                                                      const core::Decimal& amount) {
  try {
    return payout_bank_line(storage, company_id, reference, amount);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int64_t match_pending_payouts(const storage::SqliteStorage& storage, const std::string& integration_id,
                                   const std::string& company_id, const PayoutKind& kind,
                                   const MollieSettlementConfig& config) {
  struct Pending {
    std::string id;
    std::string external_id;
    std::string payload;
  };
  // Rows are collected first so that this connection is released before the loop, where the lookup
  // and the update each acquire their own.
  std::vector<Pending> pending;
  try {
    auto conn = storage.acquire();
    storage::query(*conn, kPendingPayouts, [&](const storage::Row& row) {
      pending.push_back({row.text("id"), row.text("external_id"), row.opt_text("payload_json").value_or("")});
    }, integration_id, company_id, kind.event_type);
  } catch (const std::exception& e) {
    throw IntegrationError::storage(e.what());
  }

  std::int64_t matched = 0;
  for (const Pending& row : pending) {
    // With exceptions turned off, malformed JSON gives a discarded value instead of throwing;
    // settlement_facts treats it as a non-object.
    const SettlementFacts facts = kind.facts(nlohmann::ordered_json::parse(row.payload, nullptr, false));
    const std::optional<std::int64_t> bank_line =
        find_settlement_bank_line(storage, company_id, facts.reference, facts.amount);
    if (!bank_line) continue;
    const SettlementProposal proposal = payout_proposal(kind, row.external_id, facts, config);
    try {
      auto conn = storage.acquire();
      storage::execute(*conn, kCompleteSettlement, proposal.match_reasons_json, proposal.suggested_lines_json, row.id,
                       company_id, *bank_line);
      // Adds 0 when another run has already completed the event, so the result counts only events
      // this call moved. No transaction spans the loop here, so a later failure does not undo
      // earlier updates.
      matched += conn->changes();
    } catch (const std::exception& e) {
      throw IntegrationError::storage(e.what());
    }
  }
  return matched;
}

}  // namespace brevanto::integrations::providers
