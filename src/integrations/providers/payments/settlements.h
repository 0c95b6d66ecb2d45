#pragma once
// A payout of a payment service is proposed for booking only once the bank line that received
// it has been imported: an unbooked staging line of the company whose description holds the
// payout's reference (ASCII case ignored, taken literally) and whose amount differs by less
// than 0.005 (exact decimals; SQL only pre-selects). The draft keeps that line's id
// (bank_staging_line_id), and confirming the draft books the line with it; matching itself
// leaves the line as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/provider_config_wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kSettlementReason = "match.reason.settlement_bank_reference";

// What a stored settlement (as the service sent it) tells: its "reference", the amount at
// "/amount/value" (zero when missing or unreadable) and "settledAt", else "createdAt".
struct SettlementFacts {
  std::string reference;
  core::Decimal amount;
  std::string date_text;
};
SettlementFacts settlement_facts(const nlohmann::ordered_json& settlement);

// How one service's stored payouts read back: their event type, the provider's display name,
// what goes before the reference in the proposal's detail, and the facts of a stored payload.
struct PayoutKind {
  std::string_view event_type;
  std::string_view label;
  std::string_view detail_prefix;
  SettlementFacts (*facts)(const nlohmann::ordered_json& payload);
};
inline constexpr PayoutKind kMollieSettlements{"settlement.paid", "Mollie", "ref ", &settlement_facts};

// The proposed transfer of a found settlement, as stored: suggested_lines_json and
// match_reasons_json.
struct SettlementProposal {
  std::string suggested_lines_json;
  std::string match_reasons_json;
};
SettlementProposal payout_proposal(const PayoutKind& kind, const std::string& payout_id, const SettlementFacts& facts,
                                   const MollieSettlementConfig& config);
inline SettlementProposal settlement_proposal(const std::string& settlement_id, const SettlementFacts& facts,
                                              const MollieSettlementConfig& config) {
  return payout_proposal(kMollieSettlements, settlement_id, facts, config);
}

// The id of the lowest-id such line; none for an empty reference (no query runs). Throws
// DomainError Storage.
std::optional<std::int64_t> payout_bank_line(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::string_view reference, const core::Decimal& amount);
// The same for a sync, where a database failure counts as no line.
std::optional<std::int64_t> find_settlement_bank_line(const storage::SqliteStorage& storage,
                                                      const std::string& company_id, std::string_view reference,
                                                      const core::Decimal& amount);

// Completes the integration's payout drafts of that kind that wait for their bank line
// ("settlement_pending_bank"): each whose line is found gets its transfer proposal, the reason
// above, confidence "high", status "pending_review" and the line's id. Returns how many; throws
// IntegrationError Storage on a database failure (rows updated before stay updated).
std::int64_t match_pending_payouts(const storage::SqliteStorage& storage, const std::string& integration_id,
                                   const std::string& company_id, const PayoutKind& kind,
                                   const MollieSettlementConfig& config);
inline std::int64_t match_mollie_settlements(const storage::SqliteStorage& storage, const std::string& integration_id,
                                             const std::string& company_id, const MollieSettlementConfig& config) {
  return match_pending_payouts(storage, integration_id, company_id, kMollieSettlements, config);
}

}  // namespace brevanto::integrations::providers
