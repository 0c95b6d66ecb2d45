#include "checks/checks/vat_consistency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "checks/checks/history.h"

namespace brevanto::checks {
namespace {

constexpr std::string_view kVatAccounts =
    "SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL";

constexpr std::string_view kRevenueAccounts =
    "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'";

// The relation's bookings of the window: one range of the index by relation and date, in which
// the lines of one booking lie side by side.
constexpr std::string_view kHistoryCount =
    "SELECT COUNT(*) FROM (SELECT DISTINCT tx_date, transaction_id FROM transaction_lines "
    "INDEXED BY idx_tl_relation_date WHERE company_id = ?1 AND relation_id = ?4 AND tx_date BETWEEN ?2 AND ?3)";

// The relation's credit lines of the window, summed per account from the credit days the
// database keeps (migration 241): one range of the relation's days, a row per day and account,
// however many lines they hold; only a day and account with a line whose amount the row cannot
// hold exactly is added up from its lines (by that day alone: "+d.day" keeps the window's range
// from being carried over to the lines). The cents are added up as numbers (TOTAL), as the lines
// are: the days of large amounts can sum past 64 bits, where SUM would fail. A VAT-payable
// account that is also a profit-and-loss account counts as VAT, never as revenue; an account the
// chart does not hold counts as neither.
constexpr std::string_view kHistorySums =
    "SELECT "
    "COALESCE(SUM(CASE WHEN g.account_id IN (SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 "
    "AND to_pay_account_id IS NOT NULL) THEN g.total ELSE 0 END), 0) AS hist_vat, "
    "COALESCE(SUM(CASE WHEN a.account_type = 'ProfitLoss' AND g.account_id NOT IN (SELECT to_pay_account_id "
    "FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL) THEN g.total ELSE 0 END), 0) "
    "AS hist_revenue "
    "FROM (SELECT account_id, TOTAL(cents) / 100 + TOTAL(odd_amount) AS total FROM ("
    "SELECT account_id, CASE WHEN odd = 0 THEN cents END AS cents, NULL AS odd_amount FROM relation_credit_days "
    "WHERE company_id = ?1 AND relation_id = ?4 AND day BETWEEN ?2 AND ?3 "
    "UNION ALL SELECT l.account_id, NULL, CAST(l.amount AS REAL) FROM relation_credit_days d "
    "CROSS JOIN transaction_lines l INDEXED BY idx_tl_relation_accounts ON l.company_id = d.company_id "
    "AND l.relation_id = d.relation_id AND l.debit_credit = 'Credit' AND l.account_id = d.account_id "
    "AND l.tx_date = +d.day WHERE d.company_id = ?1 AND d.relation_id = ?4 AND d.day BETWEEN ?2 AND ?3 AND d.odd > 0"
    ") GROUP BY account_id) g "
    "JOIN ledger_accounts a ON a.company_id = ?1 AND a.id = g.account_id";

struct Sums {
  double vat = 0;
  double revenue = 0;
};

std::optional<std::string> text_column(const storage::Row& row) { return row.text_at(0); }

double real_or_zero(const storage::Row& row, std::string_view column) {
  const storage::ColumnType type = row.type(column);
  if (type != storage::ColumnType::Float && type != storage::ColumnType::Integer) return 0;
  return row.real(column);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Half away from zero, saturating at the integer range; not-a-number gives 0.
std::int64_t whole_percentage(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::vector<Warning> VatRateConsistencyCheck::run(const CheckContext& context) const {
  const core::Transaction& tx = context.transaction;
  // Only the first line that names a relation counts.
  const auto first = std::find_if(tx.lines.begin(), tx.lines.end(),
                                  [](const core::TransactionLine& line) { return line.relation_id.has_value(); });
  if (first == tx.lines.end() || first->relation_id->empty()) return {};
  const std::string relation = *first->relation_id;

  const auto vat_accounts = read_rows<std::string>(context.storage, kVatAccounts, text_column, context.company_id);
  const auto revenue_accounts =
      read_rows<std::string>(context.storage, kRevenueAccounts, text_column, context.company_id);

  core::Decimal current_vat;
  core::Decimal current_revenue;
  for (const core::TransactionLine& line : tx.lines) {
    if (line.debit_credit != core::DebitCredit::Credit) continue;
    if (contains(vat_accounts, line.account_id)) {
      current_vat += line.amount;
    } else if (contains(revenue_accounts, line.account_id)) {
      current_revenue += line.amount;
    }
  }
  if (current_revenue.is_zero()) return {};
  const std::int64_t current_pct =
      (current_vat * core::Decimal(100) / current_revenue).round_dp(0).to_int64().value_or(0);

  // The sums first: the count of earlier bookings, which takes as long as they are many, is read
  // only when the shares differ enough to warn.
  const std::string from = day_text(tx.date, -180);
  const std::string to = day_text(tx.date, -1);
  const auto sums = read_rows<Sums>(
      context.storage, kHistorySums,
      [](const storage::Row& row) -> std::optional<Sums> {
        return Sums{real_or_zero(row, "hist_vat"), real_or_zero(row, "hist_revenue")};
      },
      context.company_id, from, to, relation);
  if (sums.empty() || sums.front().revenue <= 0) return {};
  const std::int64_t history_pct = whole_percentage(sums.front().vat / sums.front().revenue * 100.0);

  const __int128 difference = static_cast<__int128>(current_pct) - history_pct;
  if (difference > -5 && difference < 5) return {};

  const auto counts = read_rows<std::int64_t>(
      context.storage, kHistoryCount,
      [](const storage::Row& row) -> std::optional<std::int64_t> { return row.integer_at(0); }, context.company_id,
      from, to, relation);
  const std::int64_t history_txs = counts.empty() ? 0 : counts.front();
  if (history_txs < 3) return {};
  return {{std::string(name()), Severity::Warning, "check.vat_rate_consistency.diff",
           {{"relation_id", relation}, {"current_pct", current_pct}, {"history_pct", history_pct},
            {"history_txs", history_txs}}}};
}

storage::NamedStatements vat_consistency_statements() {
  return {{"kHistoryCount", kHistoryCount}, {"kHistorySums", kHistorySums}};
}

}  // namespace brevanto::checks
