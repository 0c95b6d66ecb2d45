#include "annual_report/depreciation.h"

#include "annual_report/asset_store.h"
#include "annual_report/fields.h"
#include "core/error.h"

namespace brevanto::annual_report {
namespace {

using core::Decimal;

// What has been written off so far, and the one rule of a year: the year's amount, capped by
// what is left of the base.
struct Writing {
  Decimal base;
  Decimal accumulated;

  Decimal year(const Decimal& amount) {
    const Decimal remaining = exact_sub(base, accumulated);
    const Decimal taken = amount <= remaining ? amount : remaining;
    accumulated = exact_add(accumulated, taken);
    return taken;
  }
};

// How many of count years can each take the whole amount (> 0) out of what remains.
std::int64_t whole_years(const Decimal& remaining, const Decimal& amount, std::int64_t count) {
  if (const auto all = Decimal::checked_mul(Decimal(count), amount); all && *all <= remaining) return count;
  // Fewer than count, so the quotient fits; its last digit may be rounded up or down by one.
  std::int64_t k = (remaining / amount).trunc_dp(0).to_int64().value_or(0);
  while (k > 0 && exact_mul(Decimal(k), amount) > remaining) --k;
  while (k + 1 < count && exact_mul(Decimal(k + 1), amount) <= remaining) ++k;
  return k;
}

// count whole calendar years of the same amount; the depreciation of the at-th of them
// (counted from 1) when it is one of them. The years before the base runs short take the
// whole amount, the next one the rest; from then on every year takes the same zero and
// changes nothing, so one of them stands for all.
std::optional<Decimal> whole_calendar_years(Writing& w, std::int64_t count, const Decimal& amount, std::int64_t at) {
  const std::int64_t whole = amount.is_zero() ? count : whole_years(exact_sub(w.base, w.accumulated), amount, count);
  std::optional<Decimal> asked;
  if (whole > 0) {
    w.accumulated = exact_add(w.accumulated, exact_mul(Decimal(whole), amount));
    if (at >= 1 && at <= whole) asked = amount;
  }
  if (whole == count) return asked;
  const Decimal rest = w.year(amount);
  if (at == whole + 1) asked = rest;
  if (count > whole + 1) {
    const Decimal settled = w.year(amount);
    if (at > whole + 1 && at <= count) asked = settled;
  }
  return asked;
}

}  // namespace

DepreciationResult compute_depreciation(const Decimal& price, const Decimal& residual, core::Date purchase,
                                        std::optional<core::Date> disposal, std::string_view method,
                                        std::int64_t years, std::int32_t year) {
  const std::int64_t first_year = purchase.year();
  if (method != "linear" || years < 1 || year < first_year) return {{}, {}, price, 0, false};
  const Decimal base = exact_sub(price, residual);
  if (!base.is_positive()) return {{}, {}, price, 0, true};

  const Decimal yearly = (base / Decimal(years)).round_dp(2);
  const Decimal monthly = (yearly / Decimal(12)).round_dp(4);
  const auto amount_of = [&](unsigned months) { return exact_mul(monthly, Decimal(months)).round_dp(2); };
  const auto last_month_of = [&](std::int64_t u) { return disposal && disposal->year() == u ? disposal->month() : 12u; };
  const std::int64_t last_year = disposal && disposal->year() < year ? disposal->year() : year;

  Writing w{base, {}};
  DepreciationResult result;
  const auto record = [&](std::int64_t u, const Decimal& taken, unsigned months) {
    if (u != year) return;
    result.depreciation_this_year = taken;
    result.months_in_year = months;
  };
  if (last_year >= first_year) {
    const unsigned first_month = purchase.month();
    const unsigned last_month = last_month_of(first_year);
    // A disposal in a month before the purchase month: the year counts nothing.
    if (last_month >= first_month) {
      const unsigned months = last_month - first_month + 1;
      record(first_year, w.year(amount_of(months)), months);
    }
  }
  if (last_year > first_year) {
    if (const std::int64_t between = last_year - first_year - 1; between > 0) {
      if (auto taken = whole_calendar_years(w, between, amount_of(12), std::int64_t{year} - first_year)) {
        record(year, *taken, 12);
      }
    }
    const unsigned months = last_month_of(last_year);
    record(last_year, w.year(amount_of(months)), months);
  }
  result.accumulated_depreciation = w.accumulated;
  result.book_value_end_of_year = exact_sub(price, w.accumulated);
  result.fully_depreciated = w.accumulated >= base;
  return result;
}

core::Date stored_date(std::string_view text) {
  if (auto date = core::try_parse_date(text)) return *date;
  throw core::DomainError::validation("Invalid date: " + std::string(text));
}

std::optional<core::Date> stored_disposal(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return stored_date(*text);
}

DepreciationSchedule depreciation_schedule(const storage::SqliteStorage& storage, const std::string& company_id,
                                           std::int32_t year) {
  DepreciationSchedule out;
  out.year = year;
  out.company_id = company_id;
  for (FixedAsset& asset : list_assets(storage, company_id, {})) {
    const core::Date purchase = stored_date(asset.purchase_date);
    const std::optional<core::Date> disposal = stored_disposal(asset.disposed_date);
    const Decimal price = stored_amount(asset.purchase_price);
    const Decimal residual = stored_amount(asset.residual_value);
    const DepreciationResult r = compute_depreciation(price, residual, purchase, disposal, asset.depreciation_method,
                                                      asset.depreciation_years, year);
    out.total_depreciation = exact_add(out.total_depreciation, r.depreciation_this_year);
    out.total_accumulated = exact_add(out.total_accumulated, r.accumulated_depreciation);
    out.total_book_value = exact_add(out.total_book_value, r.book_value_end_of_year);
    out.schedule.push_back({std::move(asset.id), std::move(asset.description), std::move(asset.category),
                            purchase, price, residual, std::move(asset.depreciation_method),
                            asset.depreciation_years, r.depreciation_this_year, r.accumulated_depreciation,
                            r.book_value_end_of_year, r.months_in_year, r.fully_depreciated});
  }
  out.asset_count = out.schedule.size();
  return out;
}

}  // namespace brevanto::annual_report
