// The two schedules of the data set that come from the year-end registers: the movements of
// the fixed assets and the partners' capital.

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "annual_report/asset_store.h"
#include "annual_report/capital.h"
#include "annual_report/depreciation.h"
#include "annual_report/fields.h"
#include "annual_report/partner_store.h"
#include "annual_report/report_data.h"

namespace brevanto::annual_report {
namespace {

using core::Decimal;

// One category's movements; the depreciation members are zero or negative.
struct CategoryTotals {
  // Opening and closing cost hold purchase prices, never book values; category_of derives the book
  // values.
  Decimal opening_cost;
  Decimal opening_depreciation;
  Decimal additions;
  Decimal disposals;
  Decimal depreciation_this_year;
  Decimal closing_cost;
  __int128 depreciation_years = 0;  // a sum of 64-bit values
  std::int64_t asset_count = 0;
};

// 100 / the average useful life in whole years, for an average of 1 to 100 years; else 0.
std::int64_t depreciation_pct(const CategoryTotals& c) {
  // Guards the division below; an entry made by build_fixed_asset_schedule has counted at least
  // one asset.
  if (c.asset_count == 0) return 0;
  // Both divisions drop the remainder: lives of 5 and 10 years give 15 / 2 = 7, then 100 / 7 = 14.
  const __int128 average = c.depreciation_years / c.asset_count;
  return average >= 1 && average <= 100 ? 100 / static_cast<std::int64_t>(average) : 0;
}

AssetCategory category_of(const std::string& name, const CategoryTotals& c) {
  const Decimal closing_depreciation = exact_add(c.opening_depreciation, c.depreciation_this_year);
  // Filled by position: most members are Decimals, so a changed order in AssetCategory would still
  // compile and swap figures.
  return {name,
          report_amount(c.opening_cost),
          report_amount(c.opening_depreciation),
          report_amount(exact_add(c.opening_cost, c.opening_depreciation)),
          report_amount(c.additions),
          report_amount(c.disposals),
          report_amount(c.depreciation_this_year),
          report_amount(c.closing_cost),
          report_amount(closing_depreciation),
          report_amount(exact_add(c.closing_cost, closing_depreciation)),
          depreciation_pct(c)};
}

}  // namespace

FixedAssetSchedule build_fixed_asset_schedule(const storage::SqliteStorage& storage, const std::string& company_id,
                                              std::int32_t fiscal_year) {
  std::vector<FixedAsset> assets = list_assets(storage, company_id, {});
  // Orders the asset lines only; the categories follow the map's name order. Assets without a
  // category come first here, while their total stands under "Overig".
  std::stable_sort(assets.begin(), assets.end(), [](const FixedAsset& a, const FixedAsset& b) {
    return std::tie(a.category, a.purchase_date, a.description) < std::tie(b.category, b.purchase_date, b.description);
  });

  std::map<std::string, CategoryTotals> categories;
  FixedAssetSchedule out;
  const std::int64_t year = fiscal_year;
  for (const FixedAsset& a : assets) {
    const std::optional<core::Date> purchase = core::try_parse_date(a.purchase_date);
    // An asset without a readable purchase date is left out of both the lines and the totals.
    if (!purchase) continue;
    // An empty or unreadable disposal date counts as not disposed.
    const std::optional<core::Date> disposal =
        a.disposed_date && !a.disposed_date->empty() ? core::try_parse_date(*a.disposed_date) : std::nullopt;
    const Decimal price = stored_amount(a.purchase_price);
    const Decimal residual = stored_amount(a.residual_value);
    const auto depreciation = [&](std::int32_t up_to) {
      return compute_depreciation(price, residual, *purchase, disposal, a.depreciation_method, a.depreciation_years,
                                  up_to);
    };
    // No asset is bought before the calendar's first year, so the year before the first
    // 32-bit year holds no depreciation.
    const Decimal before = fiscal_year > std::numeric_limits<std::int32_t>::min()
                               ? depreciation(fiscal_year - 1).accumulated_depreciation
                               : Decimal{};
    const DepreciationResult now = depreciation(fiscal_year);

    // Assets without a category share one entry with those whose category is literally "Overig".
    CategoryTotals& c = categories[a.category.value_or("Overig")];
    const std::int64_t bought = purchase->year();
    // An asset disposed of during the year still belongs to the opening figures.
    const bool held_at_start = !disposal || disposal->year() >= year;
    if (bought == year) c.additions = exact_add(c.additions, price);
    if (bought < year && held_at_start) {
      c.opening_cost = exact_add(c.opening_cost, price);
      c.opening_depreciation = exact_sub(c.opening_depreciation, before);
    }
    // Disposals are counted at purchase price, so the costs tie up: for 2024, an asset of 1000
    // bought in 2022 and disposed of in 2024, beside one of 500 bought in 2024, gives 1000 + 500 -
    // 1000 = 500 closing cost.
    if (disposal && disposal->year() == year) c.disposals = exact_add(c.disposals, price);
    c.depreciation_this_year = exact_sub(c.depreciation_this_year, now.depreciation_this_year);
    if (bought <= year && (!disposal || disposal->year() > year)) c.closing_cost = exact_add(c.closing_cost, price);
    // The average life covers each asset that got this far, whatever its purchase or disposal
    // year.
    c.depreciation_years += a.depreciation_years;
    ++c.asset_count;

    out.assets.push_back({a.id, a.description, a.category, *purchase, report_amount(price),
                          report_amount(residual), a.depreciation_method, a.depreciation_years, disposal,
                          report_amount(now.depreciation_this_year), report_amount(now.accumulated_depreciation),
                          report_amount(now.book_value_end_of_year), now.fully_depreciated});
  }
  for (const auto& [name, totals] : categories) out.categories.push_back(category_of(name, totals));
  return out;
}

std::vector<StakeholderCapital> build_stakeholder_capital(const storage::SqliteStorage& storage,
                                                          const std::string& company_id, std::int32_t fiscal_year,
                                                          const Decimal& result) {
  std::vector<Stakeholder> stakeholders;
  std::map<std::string, std::pair<Decimal, Decimal>> of_year;  // id -> (share, fixed interest)
  {
    // The inner block ends the connection's scope before the loop below hands storage to
    // capital_account_movements.
    auto conn = storage.acquire();
    stakeholders = list_stakeholder_rows(*conn, company_id);
    for (const ProfitShareRow& row : list_profit_share_rows(*conn, company_id, fiscal_year)) {
      // Should a stakeholder have several rows for the year, the last one read wins.
      of_year[row.stakeholder_id] = {stored_amount(row.share_pct), stored_amount(row.fixed_interest_amount)};
    }
  }
  const Decimal hundred(100);
  std::vector<StakeholderCapital> out;
  out.reserve(stakeholders.size());
  for (const Stakeholder& s : stakeholders) {
    const auto year_row = of_year.find(s.id);
    const bool has_year = year_row != of_year.end();
    // A row for the year takes precedence over the stakeholder's standing share, even when its
    // share is zero.
    const Decimal share = has_year ? year_row->second.first : stored_amount(s.share_pct);

    std::vector<std::string> accounts;
    if (s.capital_account_id) accounts.push_back(*s.capital_account_id);
    if (s.current_account_id) accounts.push_back(*s.current_account_id);
    // The capital and current accounts are taken together as one movement; with neither, all
    // movements stay zero.
    const CapitalMovements m =
        accounts.empty() ? CapitalMovements{} : capital_account_movements(storage, company_id, accounts, fiscal_year);

    const Decimal rate = s.interest_rate_pct ? stored_amount(*s.interest_rate_pct) : Decimal{};
    // The year's fixed amount replaces the computed interest, also when it is zero. Otherwise
    // interest runs over the opening balance alone: 10000 at 4 gives 40000 / 100 = 400.00.
    const Decimal interest =
        has_year ? year_row->second.second : (exact_mul(m.opening_balance, rate) / hundred).round_dp(2);
    // Each share is rounded on its own, so the shares need not add up to the result: 100.01 split
    // 50/50 is 50.005 each, and two equal rounded halves miss it by a cent.
    const Decimal share_of_result = (exact_mul(result, share) / hundred).round_dp(2);
    // Uses the interest and share as rounded above, so the printed movements lead to the closing
    // balance: 10000 + 2000 - 5000 + 400 + 16665 = 24065.
    const Decimal closing = exact_add(
        exact_add(exact_sub(exact_add(m.opening_balance, m.contributions), m.withdrawals), interest), share_of_result);

    // The share goes out unrounded, unlike the amounts. In CapitalMutation withdrawals come before
    // deposits, and swapping them would still compile.
    out.push_back({s.id, s.name, s.role, share, s.capital_account_id, s.current_account_id,
                   s.interest_rate_pct.value_or("0"),
                   CapitalMutation{report_amount(m.opening_balance), report_amount(m.withdrawals),
                                   report_amount(m.contributions), report_amount(interest),
                                   report_amount(share_of_result), report_amount(closing)}});
  }
  return out;
}

}  // namespace brevanto::annual_report
