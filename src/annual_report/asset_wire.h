/*
 * Describes, in tables built at compile time, how the register's types look as JSON and as a query
 * string. The specializations of JsonRecord, JsonEnum and QueryRecord pair a wire name with a
 * pointer to a struct member, so renaming a member in C++ breaks the build here, while changing a
 * quoted name changes what clients see. Stored assets and request bodies keep dates, amounts and
 * the method as texts and document them as stricter types; the computed results hold real dates
 * and decimals. A posting outcome passes through posting_reply, which picks one of three reply
 * structs.
 */
#pragma once
// The wire forms of the fixed-asset register: the asset, the depreciation schedule and the
// investment deduction as written, the request bodies and query strings as read, and the
// replies of the yearly depreciation posting.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "annual_report/asset_model.h"
#include "core/decimal.h"
#include "json/query.h"
#include "json/ranges.h"
#include "json/record.h"

namespace brevanto::annual_report {

// The method the routes judge, documented as its two texts.
enum class DepreciationMethod { Linear, None };

// POST /annual-report/fixed-assets/post-depreciation: the entry booked, the year's entry found
// booked already, or nothing to book.
struct DepreciationPosted {
  std::int64_t transaction_id = 0;
  std::int32_t year = 0;
  core::Decimal total_depreciation;
  std::uint64_t asset_count = 0;
  std::string journal_id;
};
struct DepreciationAlreadyPosted {
  // The entry found from before, not a new one; posting_reply passes on no totals with it.
  std::int64_t transaction_id = 0;
  std::int32_t year = 0;
};
// Has no transaction_id, because there is no entry to point to.
struct NoDepreciation {
  std::int32_t year = 0;
};
using DepreciationPostingReply = std::variant<DepreciationPosted, DepreciationAlreadyPosted, NoDepreciation>;

// The alternative chosen carries the status: the structs have no member for it, and their records
// below add it as a constant.
DepreciationPostingReply posting_reply(std::int32_t year, const DepreciationPosting& posting);

}  // namespace brevanto::annual_report

namespace brevanto::json {

// The same two texts that check_depreciation_method accepts, in the order of the enumerators. A
// further method has to be added in both places, and the rule of the table has to allow it.
template <>
struct JsonEnum<annual_report::DepreciationMethod> {
  static constexpr std::string_view texts[] = {"linear", "none"};
};

// documented_as sets the type shown for a member whose C++ type remains a text. A stored price
// such as "1500.00" is thus described as a decimal although the struct holds a string.
template <>
struct JsonRecord<annual_report::FixedAsset> {
  using T = annual_report::FixedAsset;
  static constexpr std::string_view name = "FixedAsset";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::description>("description"),
      field<&T::category>("category"),
      documented_as<core::Date>(field<&T::purchase_date>("purchase_date")),
      documented_as<core::Decimal>(field<&T::purchase_price>("purchase_price")),
      documented_as<annual_report::DepreciationMethod>(field<&T::depreciation_method>("depreciation_method")),
      field<&T::depreciation_years>("depreciation_years"),
      field<&T::asset_account_id>("asset_account_id"),
      field<&T::accumulated_depreciation_account_id>("accumulated_depreciation_account_id"),
      field<&T::expense_account_id>("expense_account_id"),
      documented_as<core::Date>(field<&T::disposed_date>("disposed_date")),
      documented_as<core::Decimal>(field<&T::residual_value>("residual_value")),
      field<&T::notes>("notes"),
  };
};

// The documented limits mirror checks made in the register: NotNegativeDecimal the sign check on
// the price, Bounded from 1 the check on the years. A limit changed in one place has to be changed
// in the other. The residual value is a plain Decimal, as its helper adds no sign check.
template <>
struct JsonRecord<annual_report::CreateFixedAssetBody> {
  using T = annual_report::CreateFixedAssetBody;
  static constexpr std::string_view name = "CreateFixedAssetBody";
  // The register judges its dates and amounts in the order of its checks, after the description.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::description>("description"),
      field<&T::category>("category"),
      documented_as<core::Date>(field<&T::purchase_date>("purchase_date")),
      documented_as<NotNegativeDecimal>(field<&T::purchase_price>("purchase_price")),
      documented_as<annual_report::DepreciationMethod>(field<&T::depreciation_method>("depreciation_method")),
      documented_as<Bounded<std::int64_t, 1>>(field<&T::depreciation_years>("depreciation_years")),
      field<&T::asset_account_id>("asset_account_id"),
      field<&T::accumulated_depreciation_account_id>("accumulated_depreciation_account_id"),
      field<&T::expense_account_id>("expense_account_id"),
      documented_as<core::Date>(field<&T::disposed_date>("disposed_date")),
      documented_as<core::Decimal>(field<&T::residual_value>("residual_value")),
      field<&T::notes>("notes"),
  };
};

// The id is a member of the body because the route's path is fixed and names no asset. It is the
// one member that is not optional; for the others, absence is what tells change_fixed_asset to
// keep the stored value.
template <>
struct JsonRecord<annual_report::UpdateFixedAssetBody> {
  using T = annual_report::UpdateFixedAssetBody;
  static constexpr std::string_view name = "UpdateFixedAssetBody";
  // As the registration's; the empty disposal date clears the disposal.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::description>("description"),
      field<&T::category>("category"),
      documented_as<core::Date>(field<&T::purchase_date>("purchase_date")),
      documented_as<NotNegativeDecimal>(field<&T::purchase_price>("purchase_price")),
      documented_as<annual_report::DepreciationMethod>(field<&T::depreciation_method>("depreciation_method")),
      documented_as<Bounded<std::int64_t, 1>>(field<&T::depreciation_years>("depreciation_years")),
      field<&T::asset_account_id>("asset_account_id"),
      field<&T::accumulated_depreciation_account_id>("accumulated_depreciation_account_id"),
      field<&T::expense_account_id>("expense_account_id"),
      documented_as<core::Date>(field<&T::disposed_date>("disposed_date")),
      documented_as<core::Decimal>(field<&T::residual_value>("residual_value")),
      field<&T::notes>("notes"),
  };
};

// Dates and amounts need no documented_as here, since the struct already holds core::Date and
// core::Decimal. The method is a plain text and is described as such.
template <>
struct JsonRecord<annual_report::DepreciationLine> {
  using T = annual_report::DepreciationLine;
  static constexpr std::string_view name = "DepreciationLine";
  static constexpr MemberDesc members[] = {
      field<&T::asset_id>("asset_id"),
      field<&T::description>("description"),
      field<&T::category>("category"),
      field<&T::purchase_date>("purchase_date"),
      field<&T::purchase_price>("purchase_price"),
      field<&T::residual_value>("residual_value"),
      field<&T::depreciation_method>("depreciation_method"),
      field<&T::depreciation_years>("depreciation_years"),
      field<&T::depreciation_this_year>("depreciation_this_year"),
      field<&T::accumulated_depreciation>("accumulated_depreciation"),
      field<&T::book_value_end_of_year>("book_value_end_of_year"),
      field<&T::months_in_year>("months_in_year"),
      field<&T::fully_depreciated>("fully_depreciated"),
  };
};

// The schedule member is a vector of DepreciationLine. C++ wants a specialization declared before
// the first use that would instantiate it, so the record of the line belongs above this one.
template <>
struct JsonRecord<annual_report::DepreciationSchedule> {
  using T = annual_report::DepreciationSchedule;
  static constexpr std::string_view name = "DepreciationSchedule";
  static constexpr MemberDesc members[] = {
      field<&T::year>("year"),
      field<&T::company_id>("company_id"),
      field<&T::total_depreciation>("total_depreciation"),
      field<&T::total_accumulated>("total_accumulated"),
      field<&T::total_book_value>("total_book_value"),
      field<&T::asset_count>("asset_count"),
      field<&T::schedule>("schedule"),
  };
};

// The amounts are decimals, while rate_description and source are free texts that go out beside
// them.
template <>
struct JsonRecord<annual_report::KiaResult> {
  using T = annual_report::KiaResult;
  static constexpr std::string_view name = "KiaResult";
  static constexpr MemberDesc members[] = {
      field<&T::rates_year>("rates_year"),
      field<&T::total_investment>("total_investment"),
      field<&T::kia_amount>("kia_amount"),
      field<&T::rate_description>("rate_description"),
      field<&T::source>("source"),
  };
};

template <>
struct JsonRecord<annual_report::KiaAsset> {
  using T = annual_report::KiaAsset;
  static constexpr std::string_view name = "KiaAsset";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::purchase_date>("purchase_date"),
      field<&T::purchase_price>("purchase_price"),
  };
};

// The members of KiaAsset plus the disposal date, which is a plain Date and not an optional one: a
// row here has been disposed of.
template <>
struct JsonRecord<annual_report::KiaDisposal> {
  using T = annual_report::KiaDisposal;
  static constexpr std::string_view name = "KiaDisposal";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::purchase_date>("purchase_date"),
      field<&T::purchase_price>("purchase_price"),
      field<&T::disposed_date>("disposed_date"),
  };
};

// Builds on the records of KiaResult, KiaAsset and KiaDisposal, which therefore stay above it. The
// kia member is optional and empty for a year without a rate table; kia_available is a separate
// member that has to be set to agree with it.
template <>
struct JsonRecord<annual_report::KiaReport> {
  using T = annual_report::KiaReport;
  static constexpr std::string_view name = "KiaReport";
  static constexpr MemberDesc members[] = {
      field<&T::year>("year"),
      field<&T::company_id>("company_id"),
      field<&T::total_investment>("total_investment"),
      field<&T::qualifying_count>("qualifying_count"),
      field<&T::qualifying_assets>("qualifying_assets"),
      field<&T::kia>("kia"),
      field<&T::kia_available>("kia_available"),
      field<&T::disposal_candidates>("disposal_candidates"),
      field<&T::min_investment_per_asset>("min_investment_per_asset"),
  };
};

// For a query string instead of a JSON body. All three members are optional, and the year is read
// only as a 32-bit number: whether it lies in the calendar is judged later by list_fixed_assets.
template <>
struct QueryRecord<annual_report::FixedAssetListQuery> {
  using T = annual_report::FixedAssetListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::category>("category"),
      query_field<&T::year>("year"),
  };
};

// The status is a constant and not a member, so a reply of this type cannot carry the status of
// another. Clients tell the three replies apart by this text.
template <>
struct JsonRecord<annual_report::DepreciationPosted> {
  using T = annual_report::DepreciationPosted;
  static constexpr std::string_view name = "DepreciationPosted";
  static constexpr MemberDesc members[] = {
      constant<"posted">("status"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::year>("year"),
      written<&T::total_depreciation>("total_depreciation"),
      written<&T::asset_count>("asset_count"),
      written<&T::journal_id>("journal_id"),
  };
};

// The Dutch message says that the depreciation entry for this year already exists. It is fixed
// text, so the year itself is found only in the year member.
template <>
struct JsonRecord<annual_report::DepreciationAlreadyPosted> {
  using T = annual_report::DepreciationAlreadyPosted;
  static constexpr std::string_view name = "DepreciationAlreadyPosted";
  static constexpr MemberDesc members[] = {
      constant<"already_posted">("status"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::year>("year"),
      constant<"Afschrijvings-boeking voor dit jaar bestaat al.">("message"),
  };
};

// The Dutch message says that no assets have depreciation in this year.
template <>
struct JsonRecord<annual_report::NoDepreciation> {
  using T = annual_report::NoDepreciation;
  static constexpr std::string_view name = "NoDepreciation";
  static constexpr MemberDesc members[] = {
      constant<"no_depreciation">("status"),
      written<&T::year>("year"),
      constant<"Geen activa met afschrijving in dit jaar.">("message"),
  };
};

}  // namespace brevanto::json
