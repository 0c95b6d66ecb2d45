#include "margin/period_totals.h"

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/money.h"
#include "margin/margin_vat.h"
#include "margin/store.h"

namespace brevanto::margin {
namespace {

// period: "2024" or "2024-3".
void log_dropped(const std::string& company_id, const std::string& period, const char* what) {
  static const auto log = core::module_logger("margin");
  log->warn("margin totals of {} {} left as they were: {}", company_id, period, what);
}

}  // namespace

void recompute_margin_period_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year, std::uint8_t month, storage::DbTransaction* db) noexcept {
  const std::int64_t next_year = month == 12 ? std::int64_t{year} + 1 : year;
  const std::optional<core::Date> first = core::calendar_day(year, month, 1);
  const std::optional<core::Date> next = core::calendar_day(next_year, month == 12 ? 1 : month + 1u, 1);
  if (!first || !next) return;
  const std::string from = first->to_string();
  const std::string to = next->add_days(-1).to_string();
  try {
    // A read that fails writes nothing: totals of half the goods would pass for the month's.
    storage::with_transaction(storage, db, [&](storage::Connection& conn) {
      const core::Decimal purchases = core::sum_decimal_texts(purchase_prices_between(conn, company_id, from, to));
      const core::Decimal sales = core::sum_decimal_texts(sale_prices_between(conn, company_id, from, to));
      const MarginVat figures = margin_vat(purchases, sales);
      save_period_total(conn, company_id,
                        {year, month, purchases.to_string(), sales.to_string(), figures.margin.to_string(),
                         figures.vat.to_string()});
    });
  } catch (const std::exception& e) {
    log_dropped(company_id, std::to_string(year) + "-" + std::to_string(month), e.what());
  }
}

std::vector<PeriodTotal> margin_period_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                                              std::int32_t year) {
  // One unit for the twelve rows: one commit, and a reader sees the year before or after.
  try {
    storage::DbTransaction db = storage.begin();
    for (std::uint8_t month = 1; month <= 12; ++month) {
      recompute_margin_period_totals(storage, company_id, year, month, &db);
    }
    db.commit();
  } catch (const std::exception& e) {
    log_dropped(company_id, std::to_string(year), e.what());
  }
  return period_totals_of_year(storage, company_id, year);
}

}  // namespace brevanto::margin
