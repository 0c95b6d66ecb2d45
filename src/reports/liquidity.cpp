#include "reports/liquidity.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/money.h"
#include "ledger/relation_accounts.h"
#include "storage/account_totals.h"
#include "templates/schedule.h"
#include "templates/store.h"

namespace brevanto::reports {
namespace {

// The latest fiscal year up to ?2 with a posted opening entry (period 0) that has lines: the
// kept totals count every line of a booking by its year, period and posted state.
constexpr std::string_view kOpeningYearUpTo =
    "SELECT MAX(fiscal_year) FROM account_totals WHERE company_id = ?1 AND fiscal_year <= ?2 "
    "AND period_number = 0 AND is_posted = 1 AND lines <> 0";
// The same for an opening entry dated ?2 or earlier; the dates of all bookings would be a walk.
constexpr std::string_view kOpeningYearUntil =
    "SELECT MAX(t.fiscal_year) FROM transactions t INDEXED BY idx_transactions_opening "
    "WHERE t.company_id = ?1 AND t.is_posted = 1 AND t.period_number = 0 AND t.date <= ?2 "
    "AND EXISTS (SELECT 1 FROM transaction_lines tl WHERE tl.company_id = t.company_id AND tl.transaction_id = t.id)";

// The chart's cash and bank accounts, and the first year the kept totals have lines in.
constexpr std::string_view kCashAccounts =
    "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND (id LIKE '10%' OR id LIKE '11%')";
constexpr std::string_view kFirstKeptYear = "SELECT MIN(fiscal_year) FROM account_totals WHERE company_id = ?1";

// Cash and bank lines brought forward into year ?2, from the opening year ?3 (NULL: none).
constexpr std::string_view kTrendOpening =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "JOIN ledger_accounts a ON a.company_id = tl.company_id AND a.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND tl.tx_is_posted = 1 AND (a.id LIKE '10%' OR a.id LIKE '11%') "
    "AND ((?3 IS NULL AND tl.tx_fiscal_year < ?2) "
    "OR (tl.tx_fiscal_year = ?3 AND tl.tx_period_number = 0) "
    "OR (tl.tx_fiscal_year >= ?3 AND tl.tx_fiscal_year < ?2 AND tl.tx_period_number <> 0))";

constexpr std::string_view kTrendMovements =
    "SELECT tl.tx_period_number, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "JOIN ledger_accounts a ON a.company_id = tl.company_id AND a.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND tl.tx_is_posted = 1 AND (a.id LIKE '10%' OR a.id LIKE '11%') "
    "AND tl.tx_fiscal_year = ?2 AND tl.tx_period_number BETWEEN 1 AND 12";

// Cash and bank lines dated ?2 or earlier, from the opening year ?3 (NULL: none) on.
constexpr std::string_view kForecastStart =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "JOIN ledger_accounts a ON a.company_id = tl.company_id AND a.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND t.is_posted = 1 AND (a.id LIKE '10%' OR a.id LIKE '11%') AND t.date <= ?2 "
    "AND (?3 IS NULL OR (t.fiscal_year = ?3 AND t.period_number = 0) "
    "OR (t.fiscal_year >= ?3 AND t.period_number <> 0))";

// The years of the kept totals, one look into their key each rather than a walk of every row.
constexpr std::string_view kKeptYears =
    "WITH RECURSIVE y (year) AS (SELECT MIN(fiscal_year) FROM account_totals WHERE company_id = ?1 "
    "UNION ALL SELECT (SELECT MIN(fiscal_year) FROM account_totals WHERE company_id = ?1 AND fiscal_year > y.year) "
    "FROM y WHERE y.year IS NOT NULL) "
    "SELECT year FROM y WHERE year IS NOT NULL";
// The posted lines on the accounts (?4) that kForecastStart leaves out for their date (after ?2,
// or none), from the opening year ?3 on: each a range of the dated lines' index.
constexpr std::string_view kForecastLater =
    "SELECT debit_credit, COALESCE(base_amount, amount) FROM transaction_lines INDEXED BY idx_tl_posted_date "
    "WHERE company_id = ?1 AND tx_is_posted = 1 AND tx_date > ?2 AND account_id IN (SELECT value FROM json_each(?4)) "
    "AND (?3 IS NULL OR (tx_fiscal_year = ?3 AND tx_period_number = 0) OR (tx_fiscal_year >= ?3 AND tx_period_number <> 0)) "
    "UNION ALL "
    "SELECT debit_credit, COALESCE(base_amount, amount) FROM transaction_lines INDEXED BY idx_tl_posted_date "
    "WHERE company_id = ?1 AND tx_is_posted = 1 AND tx_date IS NULL AND account_id IN (SELECT value FROM json_each(?4)) "
    "AND (?3 IS NULL OR (tx_fiscal_year = ?3 AND tx_period_number = 0) OR (tx_fiscal_year >= ?3 AND tx_period_number <> 0))";

// The invoices (account, number) on the debtor and creditor accounts (?2) that may be open: an
// item the kept balances do not know to be settled, or one with lines that those balances count
// and the forecast does not (of a booking held back or in an opening journal). Every other
// invoice's lines add up to nothing. The held-back bookings and the opening journals are few:
// their lines are read booking by booking, never by walking the invoice lines.
constexpr std::string_view kInvoicesMaybeOpen =
    "SELECT account_id, invoice_ref FROM open_item_balances INDEXED BY idx_open_item_balances_open "
    "WHERE company_id = ?1 AND (balance <> 0 OR typeof(balance) <> 'integer' OR unkept <> 0) "
    "AND account_id IN (SELECT value FROM json_each(?2)) "
    "UNION SELECT tl.account_id, tl.invoice_ref FROM transactions t INDEXED BY idx_transactions_unposted "
    "CROSS JOIN transaction_lines tl INDEXED BY idx_tl_invoice_lines "
    "ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = ?1 AND t.is_posted = 0 AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' "
    "AND tl.account_id IN (SELECT value FROM json_each(?2)) "
    "UNION SELECT tl.account_id, tl.invoice_ref FROM journals j "
    "CROSS JOIN transactions t ON t.company_id = j.company_id AND t.journal_id = j.id "
    "CROSS JOIN transaction_lines tl INDEXED BY idx_tl_invoice_lines "
    "ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE j.company_id = ?1 AND j.journal_type = 'Opening' AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' "
    "AND tl.account_id IN (SELECT value FROM json_each(?2))";

// The lines of those invoices, of every year; opening balances are no invoices. Each line's
// booking is looked up in indexes only, whose pages stay in memory where the bookings' rows
// would be read from disk: whether it is posted outside period 0 in one, whether it lies in an
// opening journal in the other (where only the few bookings of those journals are).
const std::string kOpenInvoiceLines =
    "SELECT tl.account_id, tl.invoice_ref, tl.debit_credit, COALESCE(tl.base_amount, tl.amount), tl.effective_date "
    "FROM (" + std::string(kInvoicesMaybeOpen) + ") i "
    "CROSS JOIN transaction_lines tl INDEXED BY idx_tl_invoice_ref ON tl.company_id = ?1 "
    "AND tl.invoice_ref = i.invoice_ref AND tl.account_id = i.account_id "
    "CROSS JOIN transactions t INDEXED BY idx_transactions_year_posted "
    "ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE t.is_posted = 1 AND t.period_number <> 0 AND NOT EXISTS (SELECT 1 FROM journals j "
    "CROSS JOIN transactions o INDEXED BY idx_transactions_journal_year_order "
    "ON o.company_id = j.company_id AND o.journal_id = j.id "
    "WHERE j.company_id = t.company_id AND j.journal_type = 'Opening' AND o.fiscal_year = t.fiscal_year "
    "AND o.is_posted = 1 AND o.id = t.id)";

std::optional<std::int64_t> opening_year(const storage::SqliteStorage& storage, std::string_view sql,
                                         const std::string& company_id, const auto& limit) {
  std::optional<std::int64_t> year;
  storage::query(
      *storage.acquire(), sql,
      [&](const storage::Row& row) {
        if (row.type_at(0) != storage::ColumnType::Null) year = row.integer_at(0);
      },
      company_id, limit);
  return year;
}

// Debit minus credit of the rows (side, amount); other sides count for nothing.
core::Decimal net_of(const storage::SqliteStorage& storage, std::string_view sql, const auto&... args) {
  core::Decimal debit;
  core::Decimal credit;
  storage::query(
      *storage.acquire(), sql,
      [&](const storage::Row& row) {
        const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(1));
        if (row.view_at(0) == "Debit") debit += amount;
        if (row.view_at(0) == "Credit") credit += amount;
      },
      args...);
  return debit - credit;
}

// The trend's opening balance and movements from the kept totals of the cash and bank
// accounts, over the years from the opening year (or the first year with lines) up to the
// year asked: false, with nothing set, when the totals do not hold them exactly.
bool kept_cash_figures(const storage::SqliteStorage& storage, const std::string& company_id,
                       std::int32_t fiscal_year, std::optional<std::int64_t> opening, core::Decimal& opening_balance,
                       std::array<core::Decimal, 12>& movements) {
  constexpr std::int64_t kMostYears = 200;  // past that span the lines are read instead
  auto conn = storage.acquire();
  std::vector<std::string> accounts;
  storage::query(
      *conn, kCashAccounts, [&](const storage::Row& row) { accounts.emplace_back(row.view_at(0)); }, company_id);
  std::int64_t first = fiscal_year;
  storage::query(
      *conn, kFirstKeptYear,
      [&](const storage::Row& row) {
        if (row.type_at(0) != storage::ColumnType::Null) first = std::min(first, row.integer_at(0));
      },
      company_id);
  if (opening) first = *opening;
  if (fiscal_year - first > kMostYears) return false;
  storage::KeptTotalsQuery query;
  for (std::int64_t year = first; year <= fiscal_year; ++year) query.fiscal_years.push_back(static_cast<std::int32_t>(year));
  query.accounts = std::move(accounts);
  const auto kept = storage::kept_posted_totals(*conn, company_id, query);
  if (!kept) return false;
  for (const storage::KeptTotal& t : *kept) {
    const core::Decimal net = t.debit - t.credit;
    if (opening && t.fiscal_year == *opening && t.period_number == 0) {
      opening_balance += net;
    } else if (t.fiscal_year == fiscal_year) {
      if (t.period_number >= 1 && t.period_number <= 12) movements[static_cast<std::size_t>(t.period_number - 1)] += net;
    } else if (!opening || t.period_number != 0) {
      opening_balance += net;
    }
  }
  return true;
}

// The balance kForecastStart adds up, from the kept totals of the cash accounts less their lines
// dated later; with the scale the sum of the lines has. Nothing when the totals do not hold it
// exactly.
std::optional<core::Decimal> kept_starting_balance(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, const std::string& today,
                                                   std::optional<std::int64_t> opening) {
  auto conn = storage.acquire();
  const storage::Savepoint snapshot(*conn);  // the kept totals and the lines left out in one state of the books
  std::vector<std::string> accounts;
  storage::query(*conn, kCashAccounts, [&](const storage::Row& row) { accounts.emplace_back(row.view_at(0)); },
                 company_id);
  std::vector<std::int32_t> years;
  storage::query(*conn, kKeptYears, [&](const storage::Row& row) {
    const auto year = static_cast<std::int32_t>(row.integer_at(0));
    if (!opening || year >= *opening) years.push_back(year);
  }, company_id);
  storage::KeptNet net;
  const auto add_kept = [&](std::vector<std::int32_t> of_years, std::int32_t first, std::int32_t last) {
    storage::KeptTotalsQuery query{std::move(of_years), first, last, accounts};
    const auto kept = storage::kept_posted_totals(*conn, company_id, query);
    if (!kept) return false;
    for (const storage::KeptTotal& t : *kept) net.add(t);
    return true;
  };
  if (accounts.empty() || years.empty()) return core::Decimal{};
  if (!opening) {
    if (!add_kept(years, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())) {
      return std::nullopt;
    }
  } else if (!add_kept({static_cast<std::int32_t>(*opening)}, 0, 0) ||
             !add_kept(years, 1, std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  storage::query(*conn, kForecastLater, [&](const storage::Row& row) {
    net.leave_out(row.view_at(0), core::parse_decimal_or_zero(row.view_at(1)));
  }, company_id, today, opening, nlohmann::json(accounts).dump());
  return net.value();
}

bool is_cash_account(std::string_view id) { return id.starts_with("10") || id.starts_with("11"); }

struct InvoiceTotals {
  core::Decimal debit;
  core::Decimal credit;
  std::string latest_date;  // the largest effective_date text
};

// Week slots from today: a day offset falls in floor(offset / 7), past the last week in the
// last one. Offsets never lie before today here.
class Weeks {
 public:
  explicit Weeks(std::uint32_t n) : inflow_(n), outflow_(n) {}

  // A positive amount is a receipt, a negative one a payment of its absolute value.
  void add(std::int64_t days_from_today, const core::Decimal& amount) {
    const std::size_t last = inflow_.size() - 1;
    const std::size_t index = std::min<std::uint64_t>(static_cast<std::uint64_t>(days_from_today) / 7, last);
    if (amount.is_positive()) inflow_[index] += amount;
    if (amount.is_negative()) outflow_[index] += -amount;
  }
  const core::Decimal& inflow(std::size_t i) const { return inflow_[i]; }
  const core::Decimal& outflow(std::size_t i) const { return outflow_[i]; }

 private:
  std::vector<core::Decimal> inflow_;
  std::vector<core::Decimal> outflow_;
};

// Days from today to the due date, saturated: any payment term gives a week.
std::int64_t due_offset(core::Date invoice_date, core::Date today, std::int64_t payment_days) {
  const std::int64_t age = invoice_date.days_since_epoch() - today.days_since_epoch();
  std::int64_t offset = 0;
  if (__builtin_add_overflow(age, payment_days, &offset)) {
    offset = payment_days > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  }
  return std::max<std::int64_t>(offset, 0);  // overdue: due today
}

void spread_open_invoices(const storage::SqliteStorage& storage, const std::string& company_id, core::Date today,
                          std::int64_t payment_days, Weeks& weeks) {
  std::map<std::pair<std::string, std::string>, InvoiceTotals> invoices;
  storage::query(
      *storage.acquire(), kOpenInvoiceLines,
      [&](const storage::Row& row) {
        InvoiceTotals& item = invoices[{std::string(row.view_at(0)), std::string(row.view_at(1))}];
        const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(3));
        if (row.view_at(2) == "Debit") item.debit += amount;
        if (row.view_at(2) == "Credit") item.credit += amount;
        const std::string_view date = row.view_at(4);
        if (item.latest_date.empty() || date > item.latest_date) item.latest_date = date;
      },
      company_id, ledger::all_relation_accounts(storage, company_id).json());
  const core::Decimal cent = core::Decimal::parse("0.01");
  for (const auto& [key, item] : invoices) {
    const std::optional<core::Date> date = core::try_parse_date(item.latest_date);
    if (!date) continue;
    // What is still to come in on a receivable, or to go out on a payable, is its open debit
    // or credit: a customer's credit note is money out, a supplier's debit balance money in.
    const core::Decimal open = item.debit - item.credit;
    if (open.abs() < cent) continue;
    weeks.add(due_offset(*date, today, payment_days), open);
  }
}

void spread_templates(const storage::SqliteStorage& storage, const std::string& company_id, core::Date today,
                      core::Date horizon, Weeks& weeks) {
  constexpr int kMostRunDates = 100;
  for (const templates::DueTemplate& t : templates::scheduled_templates(storage, company_id)) {
    std::optional<core::Date> run = core::try_parse_date(t.next_run_date);
    if (!run) continue;
    const core::Decimal net = template_cash_effect(t.lines);
    if (net.is_zero()) continue;
    for (int looked = 0; looked < kMostRunDates && *run <= horizon; ++looked) {
      if (*run >= today) weeks.add(run->days_since_epoch() - today.days_since_epoch(), net);
      run = templates::next_run_date(*run, t.recurrence_interval, t.recurring_day);
    }
  }
}

}  // namespace

LiquidityTrend liquidity_trend(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t fiscal_year) {
  LiquidityTrend trend;
  trend.fiscal_year = fiscal_year;
  const std::optional<std::int64_t> opening = opening_year(storage, kOpeningYearUpTo, company_id, fiscal_year);
  std::array<core::Decimal, 12> movements;
  if (!kept_cash_figures(storage, company_id, fiscal_year, opening, trend.opening_balance, movements)) {
    trend.opening_balance = net_of(storage, kTrendOpening, company_id, fiscal_year, opening);
    storage::query(
        *storage.acquire(), kTrendMovements,
        [&](const storage::Row& row) {
          const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(2));
          core::Decimal& sum = movements[static_cast<std::size_t>(row.integer_at(0) - 1)];
          if (row.view_at(1) == "Debit") sum += amount;
          if (row.view_at(1) == "Credit") sum -= amount;
        },
        company_id, fiscal_year);
  }
  TrendSeries series{"Liquiditeit", {}};
  core::Decimal running = trend.opening_balance;
  for (const core::Decimal& movement : movements) {
    running += movement;
    series.values.push_back(running);
  }
  trend.labels = month_labels();
  trend.series.push_back(std::move(series));
  return trend;
}

LiquidityForecast liquidity_forecast(const storage::SqliteStorage& storage, const std::string& company_id,
                                     std::uint32_t weeks, std::int64_t payment_days, core::Date today) {
  LiquidityForecast forecast;
  forecast.weeks = std::clamp<std::uint32_t>(weeks, 1, 52);
  forecast.payment_days = payment_days;
  forecast.as_of = today;
  const std::string today_text = today.to_string();
  const std::optional<std::int64_t> opening = opening_year(storage, kOpeningYearUntil, company_id, today_text);
  std::optional<core::Decimal> kept = kept_starting_balance(storage, company_id, today_text, opening);
  forecast.starting_balance = kept ? *kept : net_of(storage, kForecastStart, company_id, today_text, opening);

  Weeks slots(forecast.weeks);
  spread_open_invoices(storage, company_id, today, payment_days, slots);
  spread_templates(storage, company_id, today, today.add_days(7 * std::int64_t{forecast.weeks}), slots);

  core::Decimal balance = forecast.starting_balance;
  for (std::uint32_t i = 0; i < forecast.weeks; ++i) {
    ForecastWeek week;
    week.week = i + 1;
    week.week_ending = today.add_days(7 * std::int64_t{i + 1});
    week.inflow = slots.inflow(i);
    week.outflow = slots.outflow(i);
    week.net = week.inflow - week.outflow;
    balance += week.net;
    week.balance = balance;
    forecast.items.push_back(std::move(week));
  }
  return forecast;
}

core::Decimal template_cash_effect(std::string_view lines) {
  const nlohmann::json parsed = nlohmann::json::parse(lines, nullptr, /*allow_exceptions=*/false);
  core::Decimal net;
  if (!parsed.is_array()) return net;
  for (const nlohmann::json& line : parsed) {
    if (!line.is_object()) continue;
    const auto account = line.find("account_id");
    if (account == line.end() || !account->is_string() || !is_cash_account(account->get_ref<const std::string&>())) {
      continue;
    }
    const auto amount_member = line.find("amount");
    const core::Decimal amount = amount_member != line.end() && amount_member->is_string()
                                     ? core::Decimal::try_parse(amount_member->get_ref<const std::string&>())
                                           .value_or(core::Decimal{})
                                     : core::Decimal{};
    const auto side = line.find("debit_credit");
    const bool debit = side == line.end() || !side->is_string() || side->get_ref<const std::string&>() == "Debit";
    net += debit ? amount : -amount;
  }
  return net;
}

storage::NamedStatements liquidity_statements() { return {{"kOpeningYearUntil", kOpeningYearUntil}}; }

}  // namespace brevanto::reports
