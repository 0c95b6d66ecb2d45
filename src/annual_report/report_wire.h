/*
 * Binds the annual report's query parameters to a struct and describes, type by type, how the
 * finished data set is written as JSON. The descriptions are compile-time tables that pair a key
 * with a pointer to a member; they compute nothing, so totals, differences and flags go out as the
 * model holds them. Nested types are described before the types that contain them, up to
 * AnnualReportData at the end. That order matters in C++: an explicit specialization has to be
 * declared before a use that would instantiate the general template.
 */
#pragma once
// The query of the annual report's data set and its PDF (GET /annual-report/generate and /pdf),
// and the data set's document as the first of them answers it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "annual_report/layout_model.h"
#include "annual_report/report_model.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::annual_report {

// Absent flags count as false; the company is the request's own, admitted by the
// authentication layer.
struct AnnualReportQuery {
  std::optional<std::string> company_id;
  // A plain integer, unlike its neighbours, so the struct alone cannot tell a year that was left
  // out from a year given as 0.
  std::int32_t fiscal_year = 0;
  // Three states reach the route: absent, false and true. Code that reads the flag has to fold
  // absent into false itself, as value_or(false) does.
  std::optional<bool> post_result_destination;
  std::optional<bool> exclude_result_accounts;
};

}  // namespace brevanto::annual_report

namespace brevanto::json {

// A parameter added to AnnualReportQuery also needs an entry here, since this table is what links
// the parameter's name to the member.
template <>
struct QueryRecord<annual_report::AnnualReportQuery> {
  using T = annual_report::AnnualReportQuery;
  static constexpr QueryMember members[] = {query_field<&T::fiscal_year>("fiscal_year"),
                                            query_field<&T::company_id>("company_id"),
                                            query_field<&T::post_result_destination>("post_result_destination"),
                                            query_field<&T::exclude_result_accounts>("exclude_result_accounts")};
};

// Custom because the keys are data and not fixed members: each text becomes one key of a flat
// object. Two texts with keys a and b and values x and y give {"a":"x","b":"y"}, and an empty list
// gives {}.
template <>
struct JsonCustom<annual_report::ReportTexts> {
  // Written by hand and not derived from write(), so the two have to be changed together: free
  // keys, string values.
  static constexpr std::string_view schema = R"({"type":"object","additionalProperties":{"type":"string"}})";
  static void write(Writer& w, const annual_report::ReportTexts& texts) {
    w.begin_object();
    // Texts keep the order of the vector. Nothing here merges keys, so a key held twice would be
    // written twice; keeping them unique is up to whoever fills the list.
    for (const annual_report::ReportText& t : texts.texts) {
      w.key(t.key);
      w.string(t.value);
    }
    w.end_object();
  }
};

// The value carries no data: the writer ignores its argument and emits true, and the schema admits
// nothing else. False cannot be expressed by this type, so a case where it does not apply has to
// be shown by leaving the member out.
template <>
struct JsonCustom<annual_report::ResultAppropriated> {
  static constexpr std::string_view schema = R"({"type":"boolean","const":true})";
  static void write(Writer& w, const annual_report::ResultAppropriated&) { w.boolean(true); }
};

// The two-year pair: the figure of the report year under "current" and that of the year before
// under "previous".
template <>
struct JsonRecord<annual_report::ResultPair> {
  using T = annual_report::ResultPair;
  static constexpr std::string_view name = "ResultPair";
  static constexpr MemberDesc members[] = {written<&T::current>("current"), written<&T::previous>("previous")};
};

// One account inside a section. The array order here is separate from the declaration order in the
// model, so members can be moved there without touching this table.
template <>
struct JsonRecord<annual_report::AccountLine> {
  using T = annual_report::AccountLine;
  static constexpr std::string_view name = "AccountLine";
  static constexpr MemberDesc members[] = {
      written<&T::account_id>("account_id"), written<&T::description>("description"),
      written<&T::sub_label>("sub_label"),   written<&T::current>("current"),
      written<&T::previous>("previous"),
  };
};

template <>
struct JsonRecord<annual_report::ReportSection> {
  using T = annual_report::ReportSection;
  static constexpr std::string_view name = "ReportSection";
  // The last two members carry kOmitWhenAbsent because they apply to some sections only: where
  // they hold nothing, the key is left out. The other seven are listed without it, so a client can
  // count on those keys.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::label>("label"),
      written<&T::show_detail>("show_detail"),
      written<&T::calculated>("calculated"),
      written<&T::current_total>("current_total"),
      written<&T::previous_total>("previous_total"),
      written<&T::accounts>("accounts"),
      written<&T::year_result>("year_result", kOmitWhenAbsent),
      written<&T::post_result_destination>("post_result_destination", kOmitWhenAbsent),
  };
};

// The totals stand beside the sections and are not summed here. Whoever changes a section after
// the group was built has to bring total_current and total_previous along.
template <>
struct JsonRecord<annual_report::ReportGroup> {
  using T = annual_report::ReportGroup;
  static constexpr std::string_view name = "ReportGroup";
  static constexpr MemberDesc members[] = {
      written<&T::parent>("parent"),
      written<&T::sections>("sections"),
      written<&T::total_current>("total_current"),
      written<&T::total_previous>("total_previous"),
  };
};

// Carries the two sides, their difference and the verdict for both years. As none of these is
// derived while writing, the code that fills the struct has to keep the diff and balanced members
// in line with the four totals.
template <>
struct JsonRecord<annual_report::BalanceCheck> {
  using T = annual_report::BalanceCheck;
  static constexpr std::string_view name = "BalanceCheck";
  static constexpr MemberDesc members[] = {
      written<&T::assets_current>("assets_current"),
      written<&T::liabilities_current>("liabilities_current"),
      written<&T::assets_previous>("assets_previous"),
      written<&T::liabilities_previous>("liabilities_previous"),
      written<&T::diff_current>("diff_current"),
      written<&T::diff_previous>("diff_previous"),
      written<&T::balanced_current>("balanced_current"),
      written<&T::balanced_previous>("balanced_previous"),
  };
};

template <>
struct JsonRecord<annual_report::BalanceSheet> {
  using T = annual_report::BalanceSheet;
  // The documented name differs from the C++ type's. It is a plain string, so renaming the type
  // leaves the published schema alone, while editing the string changes it.
  static constexpr std::string_view name = "ReportBalanceSheet";
  static constexpr MemberDesc members[] = {
      written<&T::assets>("assets"),
      written<&T::liabilities>("liabilities"),
      written<&T::post_result_destination>("post_result_destination"),
      written<&T::check>("check"),
  };
};

// The keys run in the order of the statement, so a subtotal comes after the parts it rests on:
// gross_margin after revenue and cost_of_sales, operating_result after expenses, result_before_tax
// after financial. There is no key for tax or for a result after it.
template <>
struct JsonRecord<annual_report::ProfitAndLoss> {
  using T = annual_report::ProfitAndLoss;
  static constexpr std::string_view name = "ReportProfitAndLoss";
  static constexpr MemberDesc members[] = {
      written<&T::revenue>("revenue"),
      written<&T::cost_of_sales>("cost_of_sales"),
      written<&T::gross_margin>("gross_margin"),
      written<&T::expenses>("expenses"),
      written<&T::operating_result>("operating_result"),
      written<&T::financial>("financial"),
      written<&T::result_before_tax>("result_before_tax"),
  };
};

// One year's movement of capital, from the opening balance through withdrawals, deposits, interest
// and the share of the result to the closing balance. Signs are passed on as the model holds them.
template <>
struct JsonRecord<annual_report::CapitalMutation> {
  using T = annual_report::CapitalMutation;
  static constexpr std::string_view name = "CapitalMutation";
  static constexpr MemberDesc members[] = {
      written<&T::opening_balance>("opening_balance"),
      written<&T::withdrawals>("withdrawals"),
      written<&T::deposits>("deposits"),
      written<&T::interest>("interest"),
      written<&T::share_of_result>("share_of_result"),
      written<&T::closing_balance>("closing_balance"),
  };
};

// The two account ids are separate keys because a stakeholder's capital account and current
// account are distinct; the year's movement is nested under capital_mutation and not spread among
// these keys.
template <>
struct JsonRecord<annual_report::StakeholderCapital> {
  using T = annual_report::StakeholderCapital;
  static constexpr std::string_view name = "StakeholderCapital";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::name>("name"),
      written<&T::role>("role"),
      written<&T::share_pct>("share_pct"),
      written<&T::capital_account_id>("capital_account_id"),
      written<&T::current_account_id>("current_account_id"),
      written<&T::interest_rate_pct>("interest_rate_pct"),
      written<&T::capital_mutation>("capital_mutation"),
  };
};

// Cost, depreciation and book value appear twice, as an opening and a closing triple, with the
// year's additions, disposals and depreciation between them.
template <>
struct JsonRecord<annual_report::AssetCategory> {
  using T = annual_report::AssetCategory;
  static constexpr std::string_view name = "AssetCategory";
  static constexpr MemberDesc members[] = {
      written<&T::name>("name"),
      written<&T::opening_cost>("opening_cost"),
      written<&T::opening_depreciation>("opening_depreciation"),
      written<&T::opening_book_value>("opening_book_value"),
      written<&T::additions>("additions"),
      written<&T::disposals>("disposals"),
      written<&T::depreciation_this_year>("depreciation_this_year"),
      written<&T::closing_cost>("closing_cost"),
      written<&T::closing_depreciation>("closing_depreciation"),
      written<&T::closing_book_value>("closing_book_value"),
      written<&T::depreciation_pct>("depreciation_pct"),
  };
};

// Figures of a single asset. Here accumulated_depreciation and book_value_end_of_year describe the
// end of the year, while depreciation_this_year is the year's share alone.
template <>
struct JsonRecord<annual_report::AssetLine> {
  using T = annual_report::AssetLine;
  static constexpr std::string_view name = "AssetLine";
  static constexpr MemberDesc members[] = {
      written<&T::asset_id>("asset_id"),
      written<&T::description>("description"),
      written<&T::category>("category"),
      written<&T::purchase_date>("purchase_date"),
      written<&T::purchase_price>("purchase_price"),
      written<&T::residual_value>("residual_value"),
      written<&T::depreciation_method>("depreciation_method"),
      written<&T::depreciation_years>("depreciation_years"),
      written<&T::disposed_date>("disposed_date"),
      written<&T::depreciation_this_year>("depreciation_this_year"),
      written<&T::accumulated_depreciation>("accumulated_depreciation"),
      written<&T::book_value_end_of_year>("book_value_end_of_year"),
      written<&T::fully_depreciated>("fully_depreciated"),
  };
};

// Categories and assets are sibling lists: an asset is not nested under its category but names it
// in its own "category" member.
template <>
struct JsonRecord<annual_report::FixedAssetSchedule> {
  using T = annual_report::FixedAssetSchedule;
  static constexpr std::string_view name = "FixedAssetSchedule";
  static constexpr MemberDesc members[] = {written<&T::categories>("categories"), written<&T::assets>("assets")};
};

template <>
struct JsonRecord<annual_report::UnmappedLine> {
  using T = annual_report::UnmappedLine;
  static constexpr std::string_view name = "UnmappedLine";
  static constexpr MemberDesc members[] = {
      written<&T::account_id>("account_id"),
      written<&T::description>("description"),
      written<&T::current>("current"),
      written<&T::previous>("previous"),
  };
};

// Unlike the guessed accounts further down, these come with totals for both years.
template <>
struct JsonRecord<annual_report::UnmappedAccounts> {
  using T = annual_report::UnmappedAccounts;
  static constexpr std::string_view name = "UnmappedAccounts";
  static constexpr MemberDesc members[] = {
      written<&T::accounts>("accounts"),
      written<&T::total_current>("total_current"),
      written<&T::total_previous>("total_previous"),
  };
};

// Has the four keys of an unmapped line plus "section", the place the guess put the account.
template <>
struct JsonRecord<annual_report::GuessedLine> {
  using T = annual_report::GuessedLine;
  static constexpr std::string_view name = "GuessedLine";
  static constexpr MemberDesc members[] = {
      written<&T::account_id>("account_id"), written<&T::description>("description"),
      written<&T::current>("current"),       written<&T::previous>("previous"),
      written<&T::section>("section"),
  };
};

// An object around a single list, so that further keys can be added later without changing the
// shape a client reads.
template <>
struct JsonRecord<annual_report::GuessedAccounts> {
  using T = annual_report::GuessedAccounts;
  static constexpr std::string_view name = "GuessedAccounts";
  static constexpr MemberDesc members[] = {written<&T::accounts>("accounts")};
};

// The root of the answer. The identifying members come first, then the statements, texts and
// schedules, and last the two lists that concern the account mapping. A new part of the data set
// needs its own description above this one and an entry here.
template <>
struct JsonRecord<annual_report::AnnualReportData> {
  using T = annual_report::AnnualReportData;
  static constexpr std::string_view name = "AnnualReportData";
  static constexpr MemberDesc members[] = {
      written<&T::company_id>("company_id"),
      written<&T::company_name>("company_name"),
      written<&T::company_city>("company_city"),
      written<&T::legal_form>("legal_form"),
      written<&T::company_size>("company_size"),
      written<&T::fiscal_year>("fiscal_year"),
      written<&T::previous_year>("previous_year"),
      written<&T::generated_at>("generated_at"),
      written<&T::balance>("balance"),
      written<&T::profit_loss>("profit_loss"),
      written<&T::texts>("texts"),
      written<&T::stakeholders>("stakeholders"),
      written<&T::fixed_assets>("fixed_assets"),
      written<&T::unmapped_accounts>("unmapped_accounts"),
      written<&T::guessed_accounts>("guessed_accounts"),
  };
};

}  // namespace brevanto::json
