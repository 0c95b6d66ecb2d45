/*
 * Reads the totals kept in account_totals for reports and checks them against the lines they stand
 * for. kept_posted_totals turns rows into KeptTotal values and gives up as a whole when one row is
 * inexact; KeptNet nets such totals and takes single lines out again. compare_kept_totals adds the
 * lines up anew and lists where the two disagree. Rows are read by column position, so the order
 * of kKeptColumns and the indexes in the row readers must change together.
 */
#include "storage/account_totals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/money.h"

namespace brevanto::storage {
namespace {



// The lists travel as one JSON array each, so the SQL text stays constant whatever their length.
constexpr std::string_view kKeptColumns =
    "SELECT account_id, fiscal_year, period_number, "
    "odd_lines = 0 AND typeof(debit_cents) = 'integer' AND typeof(credit_cents) = 'integer' AS exact, "
    "lines, debit_cents, debit_lines_1dp, debit_lines_2dp, credit_cents, credit_lines_1dp, credit_lines_2dp, "
    "is_posted FROM account_totals ";
// Both period bounds are inclusive. Rows whose line count has fallen to 0 are skipped here. The
// two statements below copy this text during static initialization, so it has to be defined before
// them.
const std::string kKeptPosted = std::string(kKeptColumns) +
                                "WHERE company_id = ?1 AND fiscal_year IN (SELECT value FROM json_each(?2)) "
                                "AND is_posted = 1 AND period_number BETWEEN ?3 AND ?4 AND lines <> 0";
const std::string kKeptPostedOfAccounts =
    kKeptPosted + " AND account_id IN (SELECT value FROM json_each(?5)) ORDER BY fiscal_year, account_id, period_number";
const std::string kKeptPostedAll = kKeptPosted + " ORDER BY fiscal_year, account_id, period_number";
// Takes unposted totals and rows without lines as well, because the comparison has to see both.
const std::string kKeptOfCompany = std::string(kKeptColumns) + "WHERE company_id = ?1";

// Every line with a booking, as the totals group them.
constexpr std::string_view kLinesOfCompany =
    "SELECT account_id, tx_fiscal_year, IFNULL(tx_period_number, 0), tx_is_posted, debit_credit, "
    "COALESCE(base_amount, amount) FROM transaction_lines "
    "WHERE company_id = ?1 AND tx_fiscal_year IS NOT NULL AND tx_is_posted IS NOT NULL";

// The sum of a side: hundredths at the scale of its most precise line, which divides them
// unless the total was changed by hand (std::nullopt then).
std::optional<core::Decimal> side_sum(std::int64_t cents, std::int64_t lines_1dp, std::int64_t lines_2dp) {
  // With 12500 cents, one line of one decimal and none of two, the scale is 1 and the unit 10,
  // giving 1250 at scale 1, or 125.0.
  const int scale = lines_2dp > 0 ? 2 : lines_1dp > 0 ? 1 : 0;
  const std::int64_t unit = scale == 2 ? 1 : scale == 1 ? 10 : 100;
  // 12505 cents under the same line counts leaves a remainder of 5: no set of lines with at most
  // one decimal adds up to that.
  if (cents % unit != 0) return std::nullopt;
  return core::Decimal::from_parts(cents / unit, scale);
}

// std::nullopt when the row does not hold its sums exactly.
std::optional<KeptTotal> kept_total_of(const Row& row) {
  // Column 3 is the computed "exact": 0 when odd lines are counted or a sum is not stored as an
  // integer. It is tested before the cents are read.
  if (row.integer_at(3) == 0) return std::nullopt;
  const std::optional<core::Decimal> debit = side_sum(row.integer_at(5), row.integer_at(6), row.integer_at(7));
  const std::optional<core::Decimal> credit = side_sum(row.integer_at(8), row.integer_at(9), row.integer_at(10));
  if (!debit || !credit) return std::nullopt;
  KeptTotal t;
  t.account_id = std::string(row.view_at(0));
  t.fiscal_year = static_cast<std::int32_t>(row.integer_at(1));
  t.period_number = static_cast<std::int32_t>(row.integer_at(2));
  t.debit = *debit;
  t.credit = *credit;
  t.lines_by_decimals[1] = row.integer_at(6) + row.integer_at(9);
  t.lines_by_decimals[2] = row.integer_at(7) + row.integer_at(10);
  // Lines without decimals have no column of their own and are what remains: 10 lines with 3 of
  // one decimal and 2 of two leave 5.
  t.lines_by_decimals[0] = row.integer_at(4) - t.lines_by_decimals[1] - t.lines_by_decimals[2];
  return t;
}

using Key = std::tuple<std::string, std::int64_t, std::int64_t, bool>;  // account, year, period, posted

// One side of the comparison for one key. Sums added up from the lines keep exact at true; only a
// kept row can clear it.
struct Sums {
  std::int64_t lines = 0;
  bool exact = true;
  core::Decimal debit;
  core::Decimal credit;
};

std::string describe(const Sums& s) {
  return "lines " + std::to_string(s.lines) + ", debit " + s.debit.to_string() + ", credit " + s.credit.to_string();
}

}  // namespace

void KeptNet::add(const KeptTotal& total) {
  net_ += total.debit - total.credit;
  for (std::size_t d = 0; d < lines_by_decimals_.size(); ++d) lines_by_decimals_[d] += total.lines_by_decimals[d];
}

// Reverses what add() did for one line: a debit raised the net, so it is subtracted, and anything
// other than "Debit" is treated as a credit. The amount must carry the decimals its line was
// counted with. Taking debit 12.50 out of 100.00 leaves 87.50 and one line fewer at two decimals.
void KeptNet::leave_out(std::string_view debit_credit, const core::Decimal& amount) {
  net_ += debit_credit == "Debit" ? -amount : amount;
  --lines_by_decimals_[static_cast<std::size_t>(std::clamp(amount.scale(), 0, 2))];
}

core::Decimal KeptNet::value() const {
  int scale = 0;
  // The highest number of decimals that still has lines wins: counts {4, 1, 0} give scale 1, and
  // no lines at all give 0.
  for (int d = 1; d <= 2; ++d) {
    if (lines_by_decimals_[static_cast<std::size_t>(d)] > 0) scale = d;
  }
  return net_.with_scale(scale);
}

std::optional<std::vector<KeptTotal>> kept_posted_totals(Connection& conn, const std::string& company_id,
                                                         const KeptTotalsQuery& selection) {
  std::vector<KeptTotal> totals;
  // An empty account list selects nothing, unlike an absent one, which selects all. The result is
  // an empty list, not std::nullopt, so the caller has no reason to add up lines.
  if (selection.accounts && selection.accounts->empty()) return totals;
  bool exact = true;
  const auto on_row = [&](const Row& row) {
    // Once a row proved inexact the answer is settled, and the rows still to come are passed over.
    if (!exact) return;
    std::optional<KeptTotal> total = kept_total_of(row);
    if (total) {
      totals.push_back(std::move(*total));
    } else {
      exact = false;
    }
  };
  // Years 2023 and 2024 become "[2023,2024]", which json_each unfolds in the statement.
  const std::string years = nlohmann::json(selection.fiscal_years).dump();
  if (selection.accounts) {
    storage::query(conn, kKeptPostedOfAccounts, on_row, company_id, years, selection.first_period, selection.last_period,
                   nlohmann::json(*selection.accounts).dump());
  } else {
    storage::query(conn, kKeptPostedAll, on_row, company_id, years, selection.first_period, selection.last_period);
  }
  // The totals gathered so far are dropped, since a partial list would look like a complete one.
  if (!exact) return std::nullopt;
  return totals;
}

std::vector<KeptTotalDifference> compare_kept_totals(const SqliteStorage& storage,
                                                     const std::string& company_id) {
  std::map<Key, Sums> from_lines;
  std::map<Key, Sums> kept;
  {
    auto conn = storage.acquire();
    const Savepoint snapshot(*conn);  // the lines and the kept totals in one state of the books
    query(
        *conn, kLinesOfCompany,
        [&](const Row& row) {
          // The first line of a key creates its entry. A line without a period falls under period
          // 0 through the IFNULL in the statement.
          Sums& s = from_lines[{std::string(row.view_at(0)), row.integer_at(1), row.integer_at(2), row.integer_at(3) != 0}];
          ++s.lines;
          const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(5));
          (row.view_at(4) == "Debit" ? s.debit : s.credit) += amount;
        },
        company_id);
    query(
        *conn, kKeptOfCompany,
        [&](const Row& row) {
          Sums s;
          s.lines = row.integer_at(4);
          // Compared to the hundredth even where the row is no longer exact.
          s.exact = row.integer_at(3) != 0;
          // An inexact row leaves its sums at zero and is later judged by its line count alone.
          if (s.exact) {
            s.debit = core::Decimal::from_parts(row.integer_at(5), 2);
            s.credit = core::Decimal::from_parts(row.integer_at(8), 2);
          }
          // A row left with no lines and no amounts has no counterpart among the lines and would
          // show as a false difference. One with 0 lines but exact sums other than zero stays in
          // and is reported.
          if (s.lines == 0 && s.debit.is_zero() && s.credit.is_zero()) return;
          kept[{std::string(row.view_at(0)), row.integer_at(1), row.integer_at(2), row.integer_at(11) != 0}] = s;
        },
        company_id);
  }
  std::vector<KeptTotalDifference> differences;
  // A null pointer stands for a side without an entry and is described as "none".
  const auto differ = [&](const Key& key, const Sums* k, const Sums* l) {
    differences.push_back({std::get<0>(key), static_cast<std::int32_t>(std::get<1>(key)),
                           static_cast<std::int32_t>(std::get<2>(key)), std::get<3>(key), k ? describe(*k) : "none",
                           l ? describe(*l) : "none"});
  };
  for (const auto& [key, l] : from_lines) {
    const auto it = kept.find(key);
    if (it == kept.end()) {
      differ(key, nullptr, &l);
      continue;
    }
    const Sums& k = it->second;
    if (k.lines != l.lines || (k.exact && (k.debit != l.debit || k.credit != l.credit))) differ(key, &k, &l);
  }
  // The loop above covered the keys that have lines; this one adds those found only in the kept
  // totals, so a key is reported at most once.
  for (const auto& [key, k] : kept) {
    if (!from_lines.contains(key)) differ(key, &k, nullptr);
  }
  return differences;
}

}  // namespace brevanto::storage
