/*
 * Describes to the JSON layer what the report structs look like on the wire. A JsonRecord
 * specialization names the record and ties wire names to member pointers, while a JsonEnum
 * specialization lists the texts for an enum that documented_as attaches to a string member.
 * Records nest through their members: the items of an OpenItemsReport are OpenItem values, which
 * have a description of their own. The tables calculate nothing, so totals and balances must be
 * filled in by the report code beforehand. A specialization has to be visible before the first use
 * that would instantiate it, which is why they stand together in a header.
 */
#pragma once
// Wire forms of the report records; the trial balance's is shared (json/shared_records.h).

#include <string_view>

#include "json/record.h"
#include "json/shared_records.h"
#include "reports/aging.h"
#include "reports/annual_accounts.h"
#include "reports/comparison.h"
#include "reports/liquidity.h"
#include "reports/missing_bookings.h"
#include "reports/monthly_trend.h"
#include "reports/open_items.h"
#include "reports/statements.h"
#include "reports/stats.h"

namespace brevanto::reports {

// The texts of a missing booking's type, for the reference.
enum class MissingBookingKind { EmptyMonth, DormantJournal };

}  // namespace brevanto::reports

namespace brevanto::json {

// The texts follow the order of the enumerators, Debtors then Creditors, and match what
// open_items_report puts in the report's type. That member is a plain string, so a changed text
// has to be changed in both places.
template <>
struct JsonEnum<reports::OpenItemsKind> {
  static constexpr std::string_view texts[] = {"debtors", "creditors"};
};

// These are the same literals that missing_bookings writes into its items. Nothing ties the two
// together at compile time, so a new kind needs its text here, its enumerator above and its
// literal there.
template <>
struct JsonEnum<reports::MissingBookingKind> {
  static constexpr std::string_view texts[] = {"empty_month", "dormant_journal"};
};

template <>
struct JsonRecord<reports::BalanceSheetLine> {
  using T = reports::BalanceSheetLine;
  static constexpr std::string_view name = "BalanceSheetLine";
  // The member pointer and the wire name are independent: renaming the C++ member breaks the build
  // until the pointer is adjusted, but the quoted name can stay, and readers of the JSON notice
  // nothing.
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::amount>("amount"),
  };
};

template <>
struct JsonRecord<reports::BalanceSheet> {
  using T = reports::BalanceSheet;
  static constexpr std::string_view name = "BalanceSheet";
  // The totals are members of the struct and not sums taken over the two lists here, so code that
  // changes a list must also keep its total in step.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::date>("date"),
      field<&T::assets>("assets"),
      field<&T::liabilities>("liabilities"),
      field<&T::total_assets>("total_assets"),
      field<&T::total_liabilities>("total_liabilities"),
  };
};

template <>
struct JsonRecord<reports::ProfitLossLine> {
  using T = reports::ProfitLossLine;
  static constexpr std::string_view name = "ProfitLossLine";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::amount>("amount"),
      field<&T::category>("category", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<reports::ProfitLoss> {
  using T = reports::ProfitLoss;
  static constexpr std::string_view name = "ProfitLoss";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::from_date>("from_date"),
      field<&T::to_date>("to_date"),
      field<&T::revenue>("revenue"),
      field<&T::expenses>("expenses"),
      field<&T::total_revenue>("total_revenue"),
      field<&T::total_expenses>("total_expenses"),
      field<&T::net_result>("net_result"),
  };
};

template <>
struct JsonRecord<reports::OpenItem> {
  using T = reports::OpenItem;
  static constexpr std::string_view name = "OpenItem";
  // The relation name can be absent, when the company has no such relation, yet it lacks the omit
  // flag that a missing booking's period number carries. The balance depends on the kind of
  // report: debit 121 and credit 100 give 21 for debtors and -21 for creditors.
  static constexpr MemberDesc members[] = {
      field<&T::relation_id>("relation_id"),
      field<&T::relation_name>("relation_name"),
      field<&T::debit>("debit"),
      field<&T::credit>("credit"),
      field<&T::balance>("balance"),
  };
};

template <>
struct JsonRecord<reports::OpenItemsReport> {
  using T = reports::OpenItemsReport;
  static constexpr std::string_view name = "OpenItemsReport";
  static constexpr MemberDesc members[] = {
      documented_as<reports::OpenItemsKind>(field<&T::type>("type")),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::items>("items"),
      field<&T::total_open>("total_open"),
  };
};

template <>
struct JsonRecord<reports::AnnualAccounts> {
  using T = reports::AnnualAccounts;
  static constexpr std::string_view name = "AnnualAccounts";
  static constexpr MemberDesc members[] = {
      constant<"annual_accounts">("type"),
      field<&T::company_id>("company_id"),
      field<&T::company_name>("company_name"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::generated_at>("generated_at"),
      field<&T::trial_balance>("trial_balance"),
      field<&T::balance_sheet>("balance_sheet"),
      field<&T::profit_loss>("profit_loss"),
      field<&T::debtors>("debtors"),
      field<&T::creditors>("creditors"),
  };
};

template <>
struct JsonRecord<reports::AgingItem> {
  using T = reports::AgingItem;
  static constexpr std::string_view name = "AgingItem";
  static constexpr MemberDesc members[] = {
      field<&T::relation_id>("relation_id"),
      field<&T::relation_name>("relation_name"),
      field<&T::bucket_0_30>("bucket_0_30"),
      field<&T::bucket_31_60>("bucket_31_60"),
      field<&T::bucket_61_90>("bucket_61_90"),
      field<&T::bucket_90_plus>("bucket_90_plus"),
      field<&T::total>("total"),
  };
};

template <>
struct JsonRecord<reports::AgingTotals> {
  using T = reports::AgingTotals;
  static constexpr std::string_view name = "AgingTotals";
  // The names repeat those of an AgingItem without the relation, so a bucket that is added or
  // renamed has to be handled in both tables.
  static constexpr MemberDesc members[] = {
      field<&T::bucket_0_30>("bucket_0_30"),
      field<&T::bucket_31_60>("bucket_31_60"),
      field<&T::bucket_61_90>("bucket_61_90"),
      field<&T::bucket_90_plus>("bucket_90_plus"),
      field<&T::total>("total"),
  };
};

template <>
struct JsonRecord<reports::AgingReport> {
  using T = reports::AgingReport;
  static constexpr std::string_view name = "AgingReport";
  static constexpr MemberDesc members[] = {
      field<&T::type>("type"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::date>("date"),
      field<&T::items>("items"),
      field<&T::totals>("totals"),
  };
};

// One series is a name with its values and carries no labels; the record that holds the series
// supplies them, as MonthlyTrend does.
template <>
struct JsonRecord<reports::TrendSeries> {
  using T = reports::TrendSeries;
  static constexpr std::string_view name = "TrendSeries";
  static constexpr MemberDesc members[] = {
      field<&T::name>("name"),
      field<&T::values>("values"),
  };
};

template <>
struct JsonRecord<reports::LiquidityTrend> {
  using T = reports::LiquidityTrend;
  static constexpr std::string_view name = "LiquidityTrend";
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::opening_balance>("opening_balance"),
      field<&T::labels>("labels"),
      field<&T::series>("series"),
  };
};

template <>
struct JsonRecord<reports::ForecastWeek> {
  using T = reports::ForecastWeek;
  static constexpr std::string_view name = "ForecastWeek";
  static constexpr MemberDesc members[] = {
      field<&T::week>("week"),
      field<&T::week_ending>("week_ending"),
      field<&T::inflow>("inflow"),
      field<&T::outflow>("outflow"),
      field<&T::net>("net"),
      field<&T::balance>("balance"),
  };
};

template <>
struct JsonRecord<reports::LiquidityForecast> {
  using T = reports::LiquidityForecast;
  static constexpr std::string_view name = "LiquidityForecast";
  static constexpr MemberDesc members[] = {
      field<&T::starting_balance>("starting_balance"),
      field<&T::as_of>("as_of"),
      field<&T::weeks>("weeks"),
      field<&T::payment_days>("payment_days"),
      field<&T::items>("items"),
  };
};

template <>
struct JsonRecord<reports::ComparisonLine> {
  using T = reports::ComparisonLine;
  static constexpr std::string_view name = "ComparisonLine";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
      field<&T::year1_debit>("year1_debit"),
      field<&T::year1_credit>("year1_credit"),
      field<&T::year1_balance>("year1_balance"),
      field<&T::year2_debit>("year2_debit"),
      field<&T::year2_credit>("year2_credit"),
      field<&T::year2_balance>("year2_balance"),
      field<&T::difference>("difference"),
      field<&T::percentage_change>("percentage_change"),
  };
};

template <>
struct JsonRecord<reports::ComparisonTotals> {
  using T = reports::ComparisonTotals;
  static constexpr std::string_view name = "ComparisonTotals";
  static constexpr MemberDesc members[] = {
      field<&T::year1_debit>("year1_debit"),
      field<&T::year1_credit>("year1_credit"),
      field<&T::year2_debit>("year2_debit"),
      field<&T::year2_credit>("year2_credit"),
  };
};

template <>
struct JsonRecord<reports::Comparison> {
  using T = reports::Comparison;
  static constexpr std::string_view name = "Comparison";
  static constexpr MemberDesc members[] = {
      constant<"comparison">("type"),
      field<&T::year1>("year1"),
      field<&T::year2>("year2"),
      field<&T::lines>("lines"),
      field<&T::totals>("totals"),
  };
};

template <>
struct JsonRecord<reports::MonthlyTrend> {
  using T = reports::MonthlyTrend;
  static constexpr std::string_view name = "MonthlyTrend";
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::labels>("labels"),
      field<&T::series>("series"),
  };
};

template <>
struct JsonRecord<reports::MissingBookingItem> {
  using T = reports::MissingBookingItem;
  static constexpr std::string_view name = "MissingBookingItem";
  static constexpr MemberDesc members[] = {
      documented_as<reports::MissingBookingKind>(field<&T::type>("type")),
      field<&T::journal_id>("journal_id"),
      field<&T::journal_description>("journal_description"),
      documented_as<core::JournalType>(field<&T::journal_type>("journal_type")),
      field<&T::period_number>("period_number", kOmitWhenAbsent),
      field<&T::year>("year"),
  };
};

template <>
struct JsonRecord<reports::MissingBookings> {
  using T = reports::MissingBookings;
  static constexpr std::string_view name = "MissingBookings";
  static constexpr MemberDesc members[] = {
      field<&T::year>("year"),
      field<&T::count>("count"),
      field<&T::items>("items"),
  };
};

// Revenue, expenses and profit are three stored members; the table does not derive profit from the
// other two.
template <>
struct JsonRecord<reports::AdministrationStats> {
  using T = reports::AdministrationStats;
  static constexpr std::string_view name = "AdministrationStats";
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::revenue>("revenue"),
      field<&T::expenses>("expenses"),
      field<&T::profit>("profit"),
      field<&T::unbooked_transactions>("unbooked_transactions"),
  };
};

}  // namespace brevanto::json
