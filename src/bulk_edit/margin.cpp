/*
 * Counts the margin goods within a filter's date bounds and recomputes the monthly totals of the
 * months in which goods were sold or bought. Both public functions turn the filter into text
 * bounds and add an SQL condition for each bound that is present. The recomputation first collects
 * the months in a set, then lets recompute_month sum the prices, derive margin and VAT and save
 * the row for each.
 */
#include "bulk_edit/margin.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "bulk_edit/selection.h"
#include "core/date.h"
#include "core/error.h"
#include "core/money.h"
#include "json/shared_queries.h"
#include "margin/store.h"

namespace brevanto::bulk_edit {
namespace {

constexpr std::string_view kCountGoods = "SELECT COUNT(*) FROM margin_goods WHERE company_id = ?";

// Unsold goods have no sale date and are left out of this half; they still count through their
// purchase month.
constexpr std::string_view kSaleMonths =
    "SELECT DISTINCT strftime('%Y', g.sale_date) AS y, strftime('%m', g.sale_date) AS m FROM margin_goods g"
    " WHERE g.company_id = ? AND g.sale_date IS NOT NULL";
// UNION drops duplicates, so a month with both sales and purchases comes back once.
constexpr std::string_view kPurchaseMonths =
    " UNION SELECT DISTINCT strftime('%Y', g.purchase_date), strftime('%m', g.purchase_date) FROM margin_goods g"
    " WHERE g.company_id = ?";

// The bounds of the filter that the margin side knows, as text values.
struct Bounds {
  OptText from;
  OptText to;
  OptText year;
};

Bounds bounds_of(const BulkFilter& filter) {
  return {json::date_text(filter.date_from), json::date_text(filter.date_to),
          filter.fiscal_year ? OptText(std::to_string(*filter.fiscal_year)) : std::nullopt};
}

// A 32-bit whole number with an optional sign, digits only.
std::optional<std::int32_t> whole_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is removed by hand.
  if (digits.front() == '+') digits.remove_prefix(1);
  // Refuses what stripping one plus would otherwise let through or leave empty: "+", "++5" and
  // "+-5".
  if (digits.empty() || digits.front() == '+' || (text->front() == '+' && digits.front() == '-')) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "03" gives 3, while "12a" stops early and is refused.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "2024-03".
std::string month_label(std::int32_t year, std::int32_t month) {
  char text[32];
  std::snprintf(text, sizeof text, "%d-%02d", static_cast<int>(year), static_cast<int>(month));
  return text;
}

void recompute_month(storage::Connection& conn, const std::string& company_id, std::int32_t year, std::int32_t month) {
  if (month < 1 || month > 12) return;
  const std::optional<core::Date> first = core::calendar_day(year, static_cast<unsigned>(month), 1);
  // December rolls over to January of the next year. The year is widened first, so that adding 1
  // cannot overflow 32 bits.
  const std::optional<core::Date> next =
      month == 12 ? core::calendar_day(std::int64_t{year} + 1, 1, 1) : core::calendar_day(year, month + 1u, 1);
  if (!first || !next) return;
  const std::string from = first->to_string();
  // The day before the next month's first is the last of this one, whatever its length: 2024-03-01
  // less one day is 2024-02-29.
  const std::string to = next->add_days(-1).to_string();
  try {
    const core::Decimal purchases =
        core::sum_decimal_texts(margin::purchase_prices_between(conn, company_id, from, to));
    const core::Decimal sales = core::sum_decimal_texts(margin::sale_prices_between(conn, company_id, from, to));
    // With sales of 1000 and purchases of 395 the margin is 605 and the VAT in it 605 * 21 / 121 =
    // 105. A zero or negative margin gives a VAT of zero, not a negative one.
    const core::Decimal margin = sales - purchases;
    // The VAT contained in the month's margin taken as a whole, kept at full precision.
    const core::Decimal vat = margin.is_positive() ? margin * core::Decimal::parse("21") / core::Decimal::parse("121")
                                                   : core::Decimal();
    // Saved inside the try block, so that a failing write also gets the month's name in its
    // message.
    margin::save_period_total(conn, company_id,
                              {year, month, purchases, sales, margin, vat});
  } catch (const core::DomainError& e) {
    throw core::DomainError::storage("margin totals of " + month_label(year, month) + ": " + e.text());
  } catch (const std::exception& e) {  // an amount beyond the decimal range
    throw core::DomainError::storage("margin totals of " + month_label(year, month) + ": " + e.what());
  }
}

}  // namespace

std::int64_t count_margin_goods(storage::Connection& conn, const std::string& company_id, const BulkFilter& filter) {
  const Bounds bounds = bounds_of(filter);
  std::string sql(kCountGoods);
  std::vector<std::string> values{company_id};
  const auto add = [&](const OptText& value, std::string_view condition) {
    if (!value) return;
    sql += condition;
    // Inserted twice because each condition below has two question marks, one per date.
    values.insert(values.end(), 2, *value);
  };
  // The bounds are tested separately, so different dates may meet them. For January 2024, a good
  // bought on 2023-12-10 and sold on 2024-03-05 is counted: its sale meets the lower bound and its
  // purchase the upper one. An unsold good is judged by its purchase date alone, as comparing NULL
  // is never true.
  add(bounds.from, " AND (sale_date >= ? OR purchase_date >= ?)");
  add(bounds.to, " AND (sale_date <= ? OR purchase_date <= ?)");
  add(bounds.year, " AND (strftime('%Y', sale_date) = ? OR strftime('%Y', purchase_date) = ?)");
  storage::Statement st = prepare_bound(conn, sql, values);
  return st.step() ? st.row().integer_at(0) : 0;
}

std::int64_t recompute_margin_months(storage::Connection& conn, const std::string& company_id,
                                     const BulkFilter& filter) {
  const Bounds bounds = bounds_of(filter);
  // The same bounds on the sale dates, then on the purchase dates.
  const auto conditions = [&](std::string_view column, std::string& sql, std::vector<std::string>& values) {
    // A column name cannot be bound as a value, so it is pasted into the SQL; both calls below
    // pass a literal.
    const std::string c(column);
    const auto add = [&](const OptText& value, const std::string& condition) {
      if (!value) return;
      sql += condition;
      values.push_back(*value);
    };
    add(bounds.from, " AND " + c + " >= ?");
    add(bounds.to, " AND " + c + " <= ?");
    add(bounds.year, " AND strftime('%Y', " + c + ") = ?");
  };
  // The two halves are built in step with their values. With only a start date the values are
  // company, start, company, start, matching the question marks from left to right.
  std::string sql(kSaleMonths);
  std::vector<std::string> values{company_id};
  conditions("g.sale_date", sql, values);
  sql += kPurchaseMonths;
  values.push_back(company_id);
  conditions("g.purchase_date", sql, values);

  std::set<std::pair<std::int32_t, std::int32_t>> months;
  {
    // The inner block ends the reading statement before recompute_month writes on the same
    // connection.
    storage::Statement st = prepare_bound(conn, sql, values);
    while (st.step()) {
      const std::optional<std::int32_t> year = whole_number(st.row().text_at(0));
      const std::optional<std::int32_t> month = whole_number(st.row().text_at(1));
      // strftime gives NULL for a missing or unreadable date, and such a row names no month to
      // recompute.
      if (year && month) months.emplace(*year, *month);
    }
  }
  // The set runs through the months in calendar order, and the first one that fails ends the loop
  // with its exception.
  for (const auto& [year, month] : months) recompute_month(conn, company_id, year, month);
  return static_cast<std::int64_t>(months.size());
}

}  // namespace brevanto::bulk_edit
