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
  if (month < 1 || month > 12) return;
  try {
    // A read that fails writes nothing: totals of half the goods would pass for the months'.
    storage::with_transaction(storage, db, [&](storage::Connection& conn) {
      // The year's margin so far, and the highest it reached: a month's loss is set off against
      // the margins of the months after it, so the VAT up to a month is that on the highest
      // margin so far, and each month carries what it adds. Rounded once on the running margin,
      // the months' VAT adds up to the VAT of the year's margin to the cent.
      core::Decimal running;
      core::Decimal taxed;
      core::Decimal vat_before;
      for (std::uint8_t m = 1; m <= 12; ++m) {
        const std::int64_t next_year = m == 12 ? std::int64_t{year} + 1 : year;
        const std::optional<core::Date> first = core::calendar_day(year, m, 1);
        const std::optional<core::Date> next = core::calendar_day(next_year, m == 12 ? 1 : m + 1u, 1);
        if (!first || !next) continue;
        const std::string from = first->to_string();
        const std::string to = next->add_days(-1).to_string();
        const core::Decimal purchases = core::sum_decimal_texts(purchase_prices_between(conn, company_id, from, to));
        const core::Decimal sales = core::sum_decimal_texts(sale_prices_between(conn, company_id, from, to));
        const core::Decimal own_margin = sales - purchases;
        running = running + own_margin;
        core::Decimal vat;
        if (running > taxed) {
          taxed = running;
          const core::Decimal vat_so_far = margin_vat(core::Decimal{}, taxed).vat;
          vat = vat_so_far - vat_before;
          vat_before = vat_so_far;
        }
        if (m < month) continue;
        save_period_total(conn, company_id,
                          {year, m, purchases, sales, own_margin, vat});
      }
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
    recompute_margin_period_totals(storage, company_id, year, 1, &db);
    db.commit();
  } catch (const std::exception& e) {
    log_dropped(company_id, std::to_string(year), e.what());
  }
  return period_totals_of_year(storage, company_id, year);
}

}  // namespace brevanto::margin
