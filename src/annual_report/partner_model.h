#pragma once
// The partners of a company: stakeholders, their profit share per fiscal year, the movements
// of their capital, and the request bodies of the routes that keep them.
//
// Percentages and amounts are kept as the texts that were sent, once they have been read; a
// stored text that does not read counts as 0 wherever the partners' figures are computed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"

namespace brevanto::annual_report {

using OptText = std::optional<std::string>;

// The roles a stakeholder may have (the table's CHECK holds the same list).
inline constexpr std::string_view kStakeholderRoles[] = {"owner",       "partner",      "limited_partner",
                                                         "managing_partner", "shareholder", "board_member",
                                                         "member"};

// One row of stakeholders, without created_at.
struct Stakeholder {
  std::string id;
  std::string company_id;
  std::string name;
  std::string role;
  std::string share_pct;
  OptText capital_account_id;
  OptText current_account_id;
  OptText interest_rate_pct;
  std::int64_t sort_order = 0;
};

// POST /annual-report/stakeholders
struct CreateStakeholderBody {
  OptText company_id;
  std::string name;
  OptText role;               // absent: "partner"
  OptText share_pct;          // absent: "100.00"
  OptText capital_account_id;
  OptText current_account_id;
  OptText interest_rate_pct;  // absent: "0"
  std::optional<std::int64_t> sort_order;  // absent: 0
};

// PUT /annual-report/stakeholders/update: every member but id keeps the stored value when absent.
struct UpdateStakeholderBody {
  std::string id;
  OptText company_id;
  OptText name;
  OptText role;
  OptText share_pct;
  OptText capital_account_id;
  OptText current_account_id;
  OptText interest_rate_pct;
  std::optional<std::int64_t> sort_order;
};

// One partner's share and fixed interest for one fiscal year: the body of the save and the
// element of the list.
struct ProfitShareRow {
  std::optional<std::int64_t> id;
  OptText company_id;
  std::string stakeholder_id;
  std::int32_t fiscal_year = 0;
  std::string share_pct;
  std::string fixed_interest_amount = "0";
  OptText notes;
};

// POST /annual-report/capital-mutations/book-voorraadmutation
struct BookVoorraadMutationBody {
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::string voorraad_account_id;
  std::string kostprijs_account_id;
  OptText target_closing_balance;  // debit side positive
  OptText mutation_amount;         // wins over target_closing_balance
  std::optional<std::uint8_t> period_number;  // absent: 12
  OptText journal_id;
  OptText description;
};

// The booked movements of a set of accounts in a fiscal year. Opening lines are those of
// period 0 or of a journal of type "Opening".
struct CapitalMovements {
  core::Decimal opening_balance;  // opening credit minus opening debit
  core::Decimal withdrawals;      // debit of the other lines
  core::Decimal contributions;    // credit of the other lines
};

// One partner in the capital statement of a year. A partner without a capital or current
// account has only the first four members and the error.
struct PartnerCapital {
  std::string stakeholder_id;
  std::string name;
  std::string role;
  core::Decimal share_pct;  // the year's share, else the stakeholder's own
  std::vector<std::string> account_ids;
  CapitalMovements movements;
  core::Decimal interest_allowance;
  core::Decimal profit_share_amount;
  core::Decimal closing_balance;
  OptText error;
};

struct CapitalStatement {
  std::int32_t fiscal_year = 0;
  core::Decimal net_result;  // credit minus debit on the result accounts, openings left out
  std::vector<PartnerCapital> partners;
};

// What a correction booked: nothing (no-op) when the difference was zero.
struct CorrectionOutcome {
  std::optional<std::int64_t> transaction_id;
  std::optional<core::Decimal> current;  // the measured balance; none for a given mutation
  std::optional<core::Decimal> target;
  core::Decimal difference;              // target minus current, or the given mutation
  std::string account_id;                // the target (capital) or stock account
  std::string counter_account_id;        // the offset or cost-of-sales account
};

}  // namespace brevanto::annual_report
