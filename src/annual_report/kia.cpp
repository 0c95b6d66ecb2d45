/*
 * Works out the investment deduction of a year from the asset register. One pass over the assets
 * collects the purchases that count, with their total, and the disposals that came soon after
 * purchase; the total then goes through the bracket table. The table covers 2026 alone, so for
 * another year the lists and the total are still filled but the deduction is absent.
 */
#include "annual_report/kia.h"

#include "annual_report/asset_store.h"
#include "annual_report/depreciation.h"
#include "annual_report/fields.h"

namespace brevanto::annual_report {
namespace {

using core::Decimal;

constexpr std::string_view kSource2026 =
    "Belastingdienst \u2014 Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)";

}  // namespace

std::optional<KiaResult> kia_rate_2026(std::int32_t year, const Decimal& total) {
  if (year != 2026) return std::nullopt;
  const Decimal fixed_amount(20072);
  Decimal amount;
  std::string description;
  if (total <= Decimal(2900)) {
    description = "geen aftrek (investering t/m \u20ac2.900)";
  } else if (total <= Decimal(71683)) {
    // Half-even rounding to whole units: 10000 gives 2800.
    amount = exact_mul(total, Decimal::from_parts(28, 2)).round_dp(0);
    description = "28% van het investeringsbedrag";
  } else if (total <= Decimal(132746)) {
    amount = fixed_amount;
    description = "vast bedrag \u20ac20.072";
  } else if (total <= Decimal(398236)) {
    // The percentage applies to the part above 132746. A total of 200000 has 67254 above it, times
    // 0.0756 is 5084.4024, rounded to 5084, which leaves 14988. At the upper bound of 398236 the
    // reduction is 20071 and 1 remains.
    const Decimal reduction = exact_mul(total - Decimal(132746), Decimal::from_parts(756, 4)).round_dp(0);
    amount = reduction < fixed_amount ? fixed_amount - reduction : Decimal{};
    description = "\u20ac20.072 minus 7,56% van het deel boven \u20ac132.746";
  } else {
    description = "geen aftrek (investering boven \u20ac398.236)";
  }
  return KiaResult{2026, total, amount, std::move(description), std::string(kSource2026)};
}

KiaReport compute_kia(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year) {
  KiaReport report;
  report.year = year;
  report.company_id = company_id;
  report.min_investment_per_asset = kKiaMinInvestmentPerAsset;
  for (FixedAsset& asset : list_assets(storage, company_id, {})) {
    const core::Date purchase = stored_date(asset.purchase_date);
    const Decimal price = stored_amount(asset.purchase_price);
    const std::optional<core::Date> disposal = stored_disposal(asset.disposed_date);
    // Strictly above the minimum: a price of 450 is left out, 450.01 counts.
    if (purchase.year() == year && price > Decimal(kKiaMinInvestmentPerAsset)) {
      report.total_investment = exact_add(report.total_investment, price);
      report.qualifying_assets.push_back({asset.id, asset.description, purchase, price});
    }
    // Calendar years are compared, not elapsed time: bought in January 2022 and disposed of in
    // December 2026 is a difference of 4 and listed, while December 2021 to January 2026 is 5 and
    // not. The price plays no part here.
    if (disposal && disposal->year() == year && disposal->year() - purchase.year() < 5) {
      // Moves the texts out of the asset, so this must stay after the qualifying list has copied
      // them; an asset bought and disposed of in the same year can be in both lists.
      report.disposal_candidates.push_back(
          {std::move(asset.id), std::move(asset.description), purchase, price, *disposal});
    }
  }
  report.qualifying_count = report.qualifying_assets.size();
  report.kia = kia_rate_2026(year, report.total_investment);
  report.kia_available = report.kia.has_value();
  return report;
}

}  // namespace brevanto::annual_report
