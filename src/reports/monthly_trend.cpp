#include "reports/monthly_trend.h"

#include <set>
#include <string_view>

#include "core/money.h"
#include "storage/account_totals.h"

namespace brevanto::reports {
namespace {

// ?1 company, ?2 account LIKE pattern: the accounts whose lines count.
constexpr std::string_view kAccountsOfPrefix =
    "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss' AND id LIKE ?2";
// ?1 company, ?2 fiscal year, ?3 and ?4 the lowest and highest of those accounts. The posted
// lines of the year's twelve periods, straight from the lines' covering balance index in
// account order, without a visit to their booking.
constexpr std::string_view kTrendLines =
    "SELECT account_id, tx_period_number, debit_credit, COALESCE(base_amount, amount) FROM transaction_lines "
    "WHERE company_id = ?1 AND tx_fiscal_year = ?2 AND tx_is_posted = 1 AND account_id BETWEEN ?3 AND ?4 "
    "AND tx_period_number BETWEEN 1 AND 12 ORDER BY account_id";
// ?1 company, ?2 fiscal year: the same lines of bookings in an opening journal, which do not
// count (found through the journal, as few as the year's opening bookings). The order is fixed
// (CROSS JOIN) and the lines are found by their booking only (the "+" keeps the year's index
// out): a planner starting from the year's lines would visit every one of them.
constexpr std::string_view kOpeningPeriodLines =
    "SELECT tl.account_id, tl.tx_period_number, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) "
    "FROM journals j CROSS JOIN transactions t ON t.company_id = j.company_id AND t.journal_id = j.id "
    "CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE j.company_id = ?1 AND j.journal_type = 'Opening' AND t.fiscal_year = ?2 "
    "AND +tl.tx_fiscal_year = ?2 AND +tl.tx_is_posted = 1 AND +tl.tx_period_number BETWEEN 1 AND 12";

std::vector<core::Decimal> as_vector(const std::array<core::Decimal, 12>& sums) { return {sums.begin(), sums.end()}; }

// A period's sum and how many of its terms carry each number of decimals: the sum shows as many
// decimals as the most precise line that still counts once the opening lines are taken off.
struct PeriodSum {
  core::Decimal sum;
  std::array<std::int64_t, core::Decimal::kMaxScale + 1> scales{};

  void add(const core::Decimal& amount, int sign) {
    sum += sign > 0 ? amount : -amount;
    scales[static_cast<std::size_t>(amount.scale())] += 1;
  }
  // An account's kept totals of the period.
  void add(const storage::KeptTotal& t, bool credit_positive) {
    sum += credit_positive ? t.credit - t.debit : t.debit - t.credit;
    for (std::size_t s = 0; s < t.lines_by_decimals.size(); ++s) scales[s] += t.lines_by_decimals[s];
  }
  void take_off(const core::Decimal& amount, int sign) {
    sum -= sign > 0 ? amount : -amount;
    scales[static_cast<std::size_t>(amount.scale())] -= 1;
  }
  core::Decimal value() const {
    int scale = 0;
    for (int s = core::Decimal::kMaxScale; s > 0; --s) {
      if (scales[static_cast<std::size_t>(s)] > 0) {
        scale = s;
        break;
      }
    }
    return sum.with_scale(scale);
  }
};

}  // namespace

std::array<core::Decimal, 12> monthly_totals_by_prefix(const storage::SqliteStorage& storage,
                                                       const std::string& company_id, std::int32_t fiscal_year,
                                                       const std::string& prefix, bool credit_positive) {
  const std::string_view positive = credit_positive ? "Credit" : "Debit";
  auto conn = storage.acquire();
  const storage::Savepoint snapshot(*conn);  // the sums and the opening lines taken off in one state of the books
  std::set<std::string, std::less<>> accounts;
  storage::query(*conn, kAccountsOfPrefix, [&](const storage::Row& row) { accounts.emplace(row.view_at(0)); },
                 company_id, prefix + "%");
  std::array<PeriodSum, 12> sums;
  if (!accounts.empty()) {
    const auto counts = [&](const storage::Row& row) { return accounts.contains(row.view_at(0)); };
    const auto sign = [&](const storage::Row& row) { return row.view_at(2) == positive ? 1 : -1; };
    const auto period = [&](const storage::Row& row) -> PeriodSum& {
      return sums[static_cast<std::size_t>(row.integer_at(1) - 1)];
    };
    storage::KeptTotalsQuery kept_query;
    kept_query.fiscal_years = {fiscal_year};
    kept_query.first_period = 1;
    kept_query.last_period = 12;
    kept_query.accounts = std::vector<std::string>(accounts.begin(), accounts.end());
    // The kept totals of the twelve periods where they hold the figures, else the lines.
    if (const auto kept = storage::kept_posted_totals(*conn, company_id, kept_query)) {
      for (const storage::KeptTotal& t : *kept) sums[static_cast<std::size_t>(t.period_number - 1)].add(t, credit_positive);
    } else {
      std::string last_account;
      bool last_counts = false;
      storage::query(
          *conn, kTrendLines,
          [&](const storage::Row& row) {
            // The lines come in account order: each account is looked up once.
            if (row.view_at(0) != last_account) {
              last_account = row.view_at(0);
              last_counts = counts(row);
            }
            if (last_counts) period(row).add(core::parse_decimal_or_zero(row.view_at(3)), sign(row));
          },
          company_id, fiscal_year, *accounts.begin(), *accounts.rbegin());
    }
    storage::query(
        *conn, kOpeningPeriodLines,
        [&](const storage::Row& row) {
          if (counts(row)) period(row).take_off(core::parse_decimal_or_zero(row.view_at(3)), sign(row));
        },
        company_id, fiscal_year);
  }
  std::array<core::Decimal, 12> out;
  for (std::size_t i = 0; i < 12; ++i) out[i] = sums[i].value();
  return out;
}

MonthlyTrend monthly_trend(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, const std::string& kind) {
  MonthlyTrend trend;
  trend.fiscal_year = fiscal_year;
  trend.labels = month_labels();
  if (kind == "both" || kind == "revenue") {
    trend.series.push_back({"Omzet", as_vector(monthly_totals_by_prefix(storage, company_id, fiscal_year, "8", true))});
  }
  if (kind == "both" || kind == "expense") {
    trend.series.push_back(
        {"Kosten", as_vector(monthly_totals_by_prefix(storage, company_id, fiscal_year, "4", false))});
  }
  return trend;
}

}  // namespace brevanto::reports
