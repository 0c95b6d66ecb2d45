#pragma once
// The wire forms of the partners: the stakeholder and the profit share as written and read,
// the request bodies of their routes.

#include <string_view>

#include "annual_report/partner_model.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonRecord<annual_report::Stakeholder> {
  using T = annual_report::Stakeholder;
  static constexpr std::string_view name = "Stakeholder";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::role>("role"),
      field<&T::share_pct>("share_pct"),
      field<&T::capital_account_id>("capital_account_id"),
      field<&T::current_account_id>("current_account_id"),
      field<&T::interest_rate_pct>("interest_rate_pct"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<annual_report::CreateStakeholderBody> {
  using T = annual_report::CreateStakeholderBody;
  static constexpr std::string_view name = "CreateStakeholderBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::role>("role"),
      field<&T::share_pct>("share_pct"),
      field<&T::capital_account_id>("capital_account_id"),
      field<&T::current_account_id>("current_account_id"),
      field<&T::interest_rate_pct>("interest_rate_pct"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<annual_report::UpdateStakeholderBody> {
  using T = annual_report::UpdateStakeholderBody;
  static constexpr std::string_view name = "UpdateStakeholderBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::role>("role"),
      field<&T::share_pct>("share_pct"),
      field<&T::capital_account_id>("capital_account_id"),
      field<&T::current_account_id>("current_account_id"),
      field<&T::interest_rate_pct>("interest_rate_pct"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<annual_report::ProfitShareRow> {
  using T = annual_report::ProfitShareRow;
  static constexpr std::string_view name = "ProfitShareRow";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::stakeholder_id>("stakeholder_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::share_pct>("share_pct"),
      field<&T::fixed_interest_amount>("fixed_interest_amount", kDefaulted),
      field<&T::notes>("notes", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<annual_report::BookVoorraadMutationBody> {
  using T = annual_report::BookVoorraadMutationBody;
  static constexpr std::string_view name = "BookVoorraadMutationBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::voorraad_account_id>("voorraad_account_id"),
      field<&T::kostprijs_account_id>("kostprijs_account_id"),
      field<&T::target_closing_balance>("target_closing_balance"),
      field<&T::mutation_amount>("mutation_amount"),
      field<&T::period_number>("period_number"),
      field<&T::journal_id>("journal_id"),
      field<&T::description>("description"),
  };
};

}  // namespace brevanto::json
