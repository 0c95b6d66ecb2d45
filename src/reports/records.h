#pragma once
// Wire forms of the report records; the trial balance's is shared (json/shared_records.h).

#include <string_view>

#include "json/record.h"
#include "json/shared_records.h"
#include "reports/annual_accounts.h"
#include "reports/open_items.h"
#include "reports/statements.h"

namespace brevanto::json {

template <>
struct JsonRecord<reports::BalanceSheetLine> {
  using T = reports::BalanceSheetLine;
  static constexpr std::string_view name = "BalanceSheetLine";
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
      field<&T::type>("type"),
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
      field<&T::type>("type"),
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

}  // namespace brevanto::json
