#pragma once
// The annual report data set (report_model.h): everything the annual report of one fiscal year
// shows, the previous year beside it. It is read afresh on every call and nothing is written.
//
//   const AnnualReportData doc = build_annual_report_data(storage, "acme", 2024, true, true);
//
// Sums are exact and rounded only where they are stored, so a section total is the rounded sum
// of its accounts, not the sum of the rounded account lines.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/layout_model.h"
#include "annual_report/report_model.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The data set: company header, balance with its check, profit and loss with its three results,
// texts, stakeholders, the fixed-asset schedule and the accounts the report leaves out. Each
// year's result before tax goes to the equity section (post_result_to_equity), less what that
// year's close has already booked into the equity shown (its result-entry lines on accounts no
// section shows), so that both columns balance before and after the close when every account
// with a balance is mapped; post_result_destination marks it as appropriated.
// unmapped_accounts names every account with a balance in either year that no section the
// report reads shows (mapped nowhere, or only to a calculated or tax section), with its
// balances and their totals as debit minus credit; the exclusion rules never put an account
// there. guessed_accounts names every account shown in a section that the automatic assignment
// could only guess from its number, as its section shows it. The previous year is
// fiscal_year - 1, worked out in 64 bits: for the smallest 32-bit year, whose year before is no
// fiscal year, Validation "error.invalid_date|year=<year before>&month=1&day=1" before anything
// is read. NotFound {"LedgerAccount", id} for a mapped account the ledger lacks; Storage;
// Internal for sums beyond the range of exact decimals.
AnnualReportData build_annual_report_data(const storage::SqliteStorage& storage, const std::string& company_id,
                                          std::int32_t fiscal_year, bool post_result_destination,
                                          bool exclude_result_accounts);
// An amount as the data set holds it: rounded half to even to two decimals when it has more.
core::Decimal report_amount(const core::Decimal& value);
// Whether a rule keeps the account out: a rule covers it by target_scope ("all", "pl_all" for a
// profit-and-loss account, "balance_all" for a balance account) and matches by a prefix of the
// id, byte for byte with its case, or by a keyword in the description, both lower-cased in full.
// Global and company rules form one set: a company rule adds to the global ones and never
// switches one off.
bool matches_exclusion_rule(std::span<const ExclusionRule> rules, std::string_view account_id,
                            std::string_view description, bool profit_and_loss);
// Drops the matching account lines of a profit-and-loss area and sets each ordinary section's
// total to the sum of the lines left, and the area's totals to their sum. A calculated section
// stays as it is and counts nothing.
void strip_result_accounts(ReportGroup& group, std::span<const ExclusionRule> rules);
// Adds the results to the first ordinary liabilities section labelled "eigen vermogen" (ASCII
// case ignored, nothing trimmed), shows them there as its year_result (and, when appropriated,
// marks it post_result_destination), and sets the area's totals again from the sections.
// Without such a section the result stands nowhere and the balance check shows it.
void post_result_to_equity(ReportGroup& group, const core::Decimal& current_result,
                           const core::Decimal& previous_result, bool appropriated);
// The movements of the year per asset category (byte order of the name, "Overig" for none) and
// one line per asset. An asset whose purchase date does not read is left out; a disposal date
// that does not read counts as none; an amount that does not read as 0. The cost of each asset
// is bounded by its useful life, whatever the year.
FixedAssetSchedule build_fixed_asset_schedule(const storage::SqliteStorage& storage, const std::string& company_id,
                                              std::int32_t fiscal_year);
// One per stakeholder (sort_order, then name) with the capital movement of the year: the
// movements of its capital and current account, the interest (the year's fixed amount, else
// the opening balance times its rate), and its share (the year's, else its own) of the result.
std::vector<StakeholderCapital> build_stakeholder_capital(const storage::SqliteStorage& storage,
                                                          const std::string& company_id, std::int32_t fiscal_year,
                                                          const core::Decimal& result);

}  // namespace brevanto::annual_report
