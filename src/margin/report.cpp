/*
 * Builds the margin report of a year or a quarter. The query becomes a label and a range of
 * months, the range becomes a first and a last day, and the goods sold between them are read,
 * given their margin and VAT, and added up in one pass. The setting for the method is copied into
 * the report and does not change the calculation.
 */
#include "margin/report.h"

#include "core/error.h"
#include "margin/goods.h"
#include "margin/period_totals.h"
#include "margin/store.h"

namespace brevanto::margin {
namespace {

struct Period {
  std::string label;
  unsigned first_month = 1;
  unsigned last_month = 12;
};

Period period_of(std::int32_t year, const std::optional<std::uint8_t>& quarter) {
  if (!quarter) return {std::to_string(year), 1, 12};
  const std::string label = "Q" + std::to_string(*quarter) + " " + std::to_string(year);
  // Quarter 2 gives months 4 to 6: 3 * 2 - 2 and 3 * 2. Quarter 4, like any value outside 1 to 3,
  // falls through to the line below.
  if (*quarter >= 1 && *quarter <= 3) return {label, 3u * *quarter - 2, 3u * *quarter};
  return {label, 10, 12};
}

// The day as "%Y-%m-%d"; refused with the day that the calendar cannot hold.
std::string day_text(std::int32_t year, unsigned month, unsigned day) {
  if (const auto date = core::calendar_day(year, month, day)) return date->to_string();
  throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(year) +
                                      "&month=" + std::to_string(month) + "&day=" + std::to_string(day));
}

}  // namespace

MarginReport margin_report(const storage::SqliteStorage& storage, const std::string& company_id,
                           const MarginReportQuery& query) {
  MarginReport report;
  report.method = storage::get_setting(storage, company_id, "margin_scheme_method", "per_article");
  const std::int32_t year = query.fiscal_year;
  const Period period = period_of(year, query.quarter);
  report.period = period.label;
  // Both days are made before any goods are read, so an impossible year is refused first. Quarter
  // 2 of 2024 runs from 2024-04-01 to 2024-06-30.
  const std::string first = day_text(year, period.first_month, 1);
  const std::string last = day_text(year, period.last_month, core::days_in_month(year, period.last_month));

  report.items = sold_between(storage, company_id, first, last);
  try {
    for (MarginGood& good : report.items) {
      fill_margin(good);
      report.total_purchases += good.purchase_price;
      report.total_sales += good.sale_price.value_or(core::Decimal{});
      // fill_margin has just set both optionals, so they can be dereferenced. A loss lowers the
      // total margin but not the VAT: margins of 121.00 and -121.00 add up to 0 with 21.00 VAT.
      report.total_margin += *good.margin;
      report.total_vat += *good.vat_on_margin;
    }
  } catch (const core::DecimalOverflow&) {
    throw core::DomainError::internal("The margin totals exceed the range of exact decimal numbers");
  }
  // Not bound to the period: a report on a past year still shows the present stock.
  report.goods_in_stock = count_in_stock(storage, company_id);
  report.goods_sold = static_cast<std::int64_t>(report.items.size());
  return report;
}

}  // namespace brevanto::margin
