#pragma once
// The annual report's data set of a fiscal year, the previous year beside it: the records of
// its document (report_wire.h writes them, members in this order).
//
// Amounts are exact decimals written as JSON strings: where the data set computes one it rounds
// it half to even when it has more than two decimals and keeps its scale ("1500", "1500.5",
// "1234.56"); the sums of the two adjustments (report_data.h) keep the scale of the sum.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/layout_model.h"
#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::annual_report {

// The figures of both years: a result, or what a section holds besides its accounts.
struct ResultPair {
  core::Decimal current;
  core::Decimal previous;
};

// An account mapped to a section, with its balance of each year under the area's sign.
struct AccountLine {
  std::string account_id;
  std::string description;
  OptText sub_label;
  core::Decimal current;
  core::Decimal previous;
};

// Marks the section that received the year's result when it is appropriated.
struct ResultAppropriated {};

struct ReportSection {
  std::int64_t id = 0;
  std::string label;
  bool show_detail = false;
  bool calculated = false;
  core::Decimal current_total;  // "0" for a calculated section
  core::Decimal previous_total;
  std::vector<AccountLine> accounts;  // none for a calculated section
  std::optional<ResultPair> year_result;  // the equity section: the result it holds
  std::optional<ResultAppropriated> post_result_destination;
};

// One area of the report: its sections and their totals, calculated sections left out.
struct ReportGroup {
  std::string parent;
  std::vector<ReportSection> sections;
  core::Decimal total_current;
  core::Decimal total_previous;
};

struct BalanceCheck {
  core::Decimal assets_current;
  core::Decimal liabilities_current;
  core::Decimal assets_previous;
  core::Decimal liabilities_previous;
  core::Decimal diff_current;
  core::Decimal diff_previous;
  bool balanced_current = true;
  bool balanced_previous = true;
};

struct BalanceSheet {
  ReportGroup assets;
  ReportGroup liabilities;
  bool post_result_destination = false;
  BalanceCheck check;
};

struct ProfitAndLoss {
  ReportGroup revenue;
  ReportGroup cost_of_sales;
  ResultPair gross_margin;
  ReportGroup expenses;
  ResultPair operating_result;
  ReportGroup financial;
  ResultPair result_before_tax;
};

// The capital movement of a stakeholder's year.
struct CapitalMutation {
  core::Decimal opening_balance;
  core::Decimal withdrawals;
  core::Decimal deposits;
  core::Decimal interest;
  core::Decimal share_of_result;
  core::Decimal closing_balance;
};

struct StakeholderCapital {
  std::string id;
  std::string name;
  std::string role;
  core::Decimal share_pct;  // the share applied, unrounded
  OptText capital_account_id;
  OptText current_account_id;
  std::string interest_rate_pct;  // as stored; "0" when there is none
  CapitalMutation capital_mutation;
};

// One asset category's movements of the year; the depreciation members are zero or negative.
struct AssetCategory {
  std::string name;
  core::Decimal opening_cost;
  core::Decimal opening_depreciation;
  core::Decimal opening_book_value;
  core::Decimal additions;
  core::Decimal disposals;
  core::Decimal depreciation_this_year;
  core::Decimal closing_cost;
  core::Decimal closing_depreciation;
  core::Decimal closing_book_value;
  std::int64_t depreciation_pct = 0;
};

struct AssetLine {
  std::string asset_id;
  std::string description;
  OptText category;
  core::Date purchase_date;
  core::Decimal purchase_price;
  core::Decimal residual_value;
  std::string depreciation_method;
  std::int64_t depreciation_years = 0;
  std::optional<core::Date> disposed_date;
  core::Decimal depreciation_this_year;
  core::Decimal accumulated_depreciation;
  core::Decimal book_value_end_of_year;
  bool fully_depreciated = false;
};

struct FixedAssetSchedule {
  std::vector<AssetCategory> categories;
  std::vector<AssetLine> assets;
};

// An account with a balance that no section the report reads shows, debit minus credit.
struct UnmappedLine {
  std::string account_id;
  std::string description;
  core::Decimal current;
  core::Decimal previous;
};

struct UnmappedAccounts {
  std::vector<UnmappedLine> accounts;
  core::Decimal total_current;
  core::Decimal total_previous;
};

// An account shown in a section that the automatic assignment could only guess from its number.
struct GuessedLine {
  std::string account_id;
  std::string description;
  core::Decimal current;
  core::Decimal previous;
  std::string section;
};

struct GuessedAccounts {
  std::vector<GuessedLine> accounts;
};

struct AnnualReportData {
  std::string company_id;
  std::string company_name;
  std::string company_city;
  std::string legal_form;
  std::string company_size;
  std::int32_t fiscal_year = 0;
  std::int64_t previous_year = 0;
  std::string generated_at;
  BalanceSheet balance;
  ProfitAndLoss profit_loss;
  ReportTexts texts;
  std::vector<StakeholderCapital> stakeholders;
  FixedAssetSchedule fixed_assets;
  UnmappedAccounts unmapped_accounts;
  GuessedAccounts guessed_accounts;
};

}  // namespace brevanto::annual_report
