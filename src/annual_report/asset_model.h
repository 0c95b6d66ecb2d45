#pragma once
// The records of the fixed-asset register: the stored asset, the request bodies and queries
// of its routes, the depreciation of a year and the small-business investment deduction (KIA).
//
// Amounts and dates are kept as the texts that were sent, once they have been read; a stored
// amount that does not read counts as 0 wherever the register computes with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::annual_report {

using OptText = std::optional<std::string>;

// One row of fixed_assets, without created_at.
struct FixedAsset {
  std::string id;
  std::string company_id;
  std::string description;
  OptText category;
  std::string purchase_date;
  std::string purchase_price;
  std::string depreciation_method;  // "linear" or "none"
  std::int64_t depreciation_years = 5;
  OptText asset_account_id;
  OptText accumulated_depreciation_account_id;
  OptText expense_account_id;
  OptText disposed_date;
  std::string residual_value;
  OptText notes;
};

// POST /annual-report/fixed-assets
struct CreateFixedAssetBody {
  OptText company_id;
  std::string description;
  OptText category;
  std::string purchase_date;
  std::string purchase_price;
  OptText depreciation_method;  // absent: "linear"
  std::optional<std::int64_t> depreciation_years;  // absent: 5
  OptText asset_account_id;
  OptText accumulated_depreciation_account_id;
  OptText expense_account_id;
  OptText disposed_date;
  OptText residual_value;  // absent: "0"
  OptText notes;

  friend bool operator==(const CreateFixedAssetBody&, const CreateFixedAssetBody&) = default;
};

// PUT /annual-report/fixed-assets/update: every member but id keeps the stored value when absent.
struct UpdateFixedAssetBody {
  std::string id;
  OptText company_id;
  OptText description;
  OptText category;
  OptText purchase_date;
  OptText purchase_price;
  OptText depreciation_method;
  std::optional<std::int64_t> depreciation_years;
  OptText asset_account_id;
  OptText accumulated_depreciation_account_id;
  OptText expense_account_id;
  OptText disposed_date;  // the empty text clears the disposal
  OptText residual_value;
  OptText notes;

  friend bool operator==(const UpdateFixedAssetBody&, const UpdateFixedAssetBody&) = default;
};

// GET /annual-report/fixed-assets
struct FixedAssetListQuery {
  OptText company_id;
  OptText category;  // an exact match; the empty text matches only the empty category
  std::optional<std::int32_t> year;  // assets held at some time in that calendar year
};

struct DepreciationResult {
  core::Decimal depreciation_this_year;
  core::Decimal accumulated_depreciation;  // from the purchase to the end of the year
  core::Decimal book_value_end_of_year;    // price - accumulated
  std::uint32_t months_in_year = 0;        // 0 to 12
  bool fully_depreciated = false;          // accumulated has reached the depreciable base
};

// One asset's row of the depreciation schedule.
struct DepreciationLine {
  std::string asset_id;
  std::string description;
  OptText category;
  core::Date purchase_date;
  core::Decimal purchase_price;  // as computed with: 0 when the stored text does not read
  core::Decimal residual_value;
  std::string depreciation_method;
  std::int64_t depreciation_years = 0;
  core::Decimal depreciation_this_year;
  core::Decimal accumulated_depreciation;
  core::Decimal book_value_end_of_year;
  std::uint32_t months_in_year = 0;
  bool fully_depreciated = false;
};

struct DepreciationSchedule {
  std::int32_t year = 0;
  std::string company_id;
  core::Decimal total_depreciation;
  core::Decimal total_accumulated;
  core::Decimal total_book_value;
  std::uint64_t asset_count = 0;
  std::vector<DepreciationLine> schedule;
};

// What the yearly depreciation posting did; the route writes the reply of its status.
struct DepreciationPosting {
  enum class Status { Posted, AlreadyPosted, NoDepreciation };
  Status status = Status::NoDepreciation;
  std::int64_t transaction_id = 0;  // the new entry, or the earlier one found
  core::Decimal total_depreciation;
  std::uint64_t asset_count = 0;
  std::string journal_id;
};

// The deduction of one year's total investment, from the year's rate table.
struct KiaResult {
  std::int32_t rates_year = 0;
  core::Decimal total_investment;
  core::Decimal kia_amount;
  std::string rate_description;
  std::string source;
};

struct KiaAsset {
  std::string id;
  std::string description;
  core::Date purchase_date;
  core::Decimal purchase_price;
};

// An asset disposed of within five calendar years of its purchase.
struct KiaDisposal {
  std::string id;
  std::string description;
  core::Date purchase_date;
  core::Decimal purchase_price;
  core::Date disposed_date;
};

struct KiaReport {
  std::int32_t year = 0;
  std::string company_id;
  core::Decimal total_investment;
  std::uint64_t qualifying_count = 0;
  std::vector<KiaAsset> qualifying_assets;
  std::optional<KiaResult> kia;  // none for a year without a rate table
  bool kia_available = false;
  std::vector<KiaDisposal> disposal_candidates;
  std::int64_t min_investment_per_asset = 0;
};

}  // namespace brevanto::annual_report
