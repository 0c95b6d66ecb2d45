#include "checks/checks/outlier_amount.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "checks/checks/history.h"
#include "core/validation.h"

namespace brevanto::checks {
namespace {

// The earlier lines of one (account, relation, side) whose amount is a sample: a stored decimal
// other than zero, as Decimal::try_parse reads it. The test is a key column of
// idx_tl_relation_amount, in the same words, so that it is read from the index rather than
// evaluated line by line; after it the index holds the lines in the order of their amount's value.
const std::string kSamples =
    "FROM transaction_lines INDEXED BY idx_tl_relation_amount "
    "WHERE company_id = ?1 AND relation_id = ?5 AND account_id = ?4 AND debit_credit = ?6 "
    "AND (amount GLOB '*[1-9]*' AND amount NOT GLOB '*[^0-9.-]*' AND amount NOT GLOB '?*-*' "
    "AND amount NOT GLOB '*.*.*' AND amount NOT GLOB '*.' AND amount NOT GLOB '.*' AND amount NOT GLOB '-.*' "
    "AND amount NOT GLOB '*.?????????????????????????????*' "
    "AND (length(ltrim(replace(ltrim(amount, '-'), '.', ''), '0')) < 29 "
    "OR (length(ltrim(replace(ltrim(amount, '-'), '.', ''), '0')) = 29 "
    "AND ltrim(replace(ltrim(amount, '-'), '.', ''), '0') < '79228162514264337593543950336'))) = 1 "
    "AND tx_date BETWEEN ?2 AND ?3 ";

const std::string kSampleCount = "SELECT COUNT(*) " + kSamples;
// As many as there are, but no more than ?7.
const std::string kSomeSamples = "SELECT COUNT(*) FROM (SELECT 1 " + kSamples + "LIMIT ?7)";
// The value of the sample at a position (?7, from 0) in the order of the values.
const std::string kSampleAt =
    "SELECT CAST(amount AS REAL) AS value " + kSamples + "ORDER BY CAST(amount AS REAL) LIMIT 1 OFFSET ?7";
// Those up to a value (?7) and from a value on, and those above a value (?7) up to another (?8)
// by their amount text; each reads only the samples in its span.
const std::string kSamplesUpTo = "SELECT COUNT(*) " + kSamples + "AND CAST(amount AS REAL) <= ?7";
const std::string kSamplesFrom = "SELECT COUNT(*) " + kSamples + "AND CAST(amount AS REAL) >= ?7";
const std::string kSamplesBetween = "SELECT amount, COUNT(*) " + kSamples +
                                    "AND CAST(amount AS REAL) > ?7 AND CAST(amount AS REAL) <= ?8 "
                                    "GROUP BY CAST(amount AS REAL), amount";

constexpr std::int64_t kMinSamples = 5;
// Two amounts whose values as numbers lie closer than this (relative to their size) may be in
// either order in the index, since a number holds some 16 digits and an amount up to 29: they
// are put in order exactly, as decimals. Far wider than a number's rounding.
constexpr double kNearValues = 1e-12;

double widened(double value, int direction) { return value + direction * std::abs(value) * kNearValues; }

// Whether the line's amount can be ten times the median or more, or a tenth of it or less. False
// only when the counts prove it cannot: fewer than kMinSamples samples, or at most half of them
// up to a tenth of the amount and fewer than half from ten times the amount on (then the median,
// the sample at position n / 2, lies above the one and below the other). The counts take in
// samples a little beyond those bounds, never fewer, so a proof holds exactly. Reads only the
// samples beyond the bounds, and as many others as the proof needs: few for an amount of the
// usual size, whatever the history.
template <class... Key>
bool may_be_outlier(storage::Connection& conn, const core::Decimal& amount, const Key&... key) {
  const double value = amount.to_double();
  const std::int64_t low = storage::query_int(conn, kSamplesUpTo, key..., widened(value / 10, 1));
  const std::int64_t high = storage::query_int(conn, kSamplesFrom, key..., widened(value * 10, -1));
  const std::int64_t needed = std::max({2 * low, 2 * high + 1, kMinSamples});
  const std::int64_t samples = storage::query_int(conn, kSomeSamples, key..., needed);
  return samples < needed && samples >= kMinSamples;
}

struct Median {
  core::Decimal value;
  std::int64_t samples = 0;
};

// The median of the samples: the one at position n / 2 in ascending order (the upper of the two
// middle ones for an even count), read from the index in the order of the values: the count, the
// value at the middle, then how many lie below the values near it and those near it themselves,
// put in exact order. Nothing when there are fewer than kMinSamples.
template <class... Key>
std::optional<Median> median_of(storage::Connection& conn, const Key&... key) {
  const std::int64_t samples = storage::query_int(conn, kSampleCount, key...);
  if (samples < kMinSamples) return std::nullopt;
  const std::int64_t middle = samples / 2;
  storage::Statement at = conn.prepare(kSampleAt);
  at.bind_all(key..., middle);
  if (!at.step()) return std::nullopt;
  const double value = at.row().real("value");
  const double low = widened(value, -1), high = widened(value, 1);
  std::int64_t position = storage::query_int(conn, kSamplesUpTo, key..., low);
  std::vector<std::pair<core::Decimal, std::int64_t>> near;
  storage::query(
      conn, kSamplesBetween,
      [&](const storage::Row& row) { near.emplace_back(core::Decimal::parse(row.view_at(0)), row.integer_at(1)); },
      key..., low, high);
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [amount, count] : near) {
    position += count;
    if (middle < position) return Median{amount, samples};
  }
  return std::nullopt;
}

// The median of the line's samples when the line may be an outlier among them, read in one
// state of the books; nothing otherwise, and when a read fails.
template <class... Key>
std::optional<Median> median_if_outlier(const storage::SqliteStorage& storage, const core::Decimal& amount,
                                        const Key&... key) {
  try {
    auto conn = storage.acquire();
    const storage::Savepoint snapshot(*conn);
    if (!may_be_outlier(*conn, amount, key...)) return std::nullopt;
    return median_of(*conn, key...);
  } catch (const std::exception&) {
    return std::nullopt;  // a failing read counts as one that found nothing
  }
}

struct Finding {
  const char* message_key;
  core::Decimal suggested;
};

// The decimals of the line's currency: the books' own for a line in the base currency, else
// those its amount was held to when it was converted.
int currency_decimals(const core::TransactionLine& line) {
  return line.base_amount ? std::min(line.amount.scale(), core::kBookDecimals) : core::kBookDecimals;
}

// The value with at least `decimals` decimals: padded with zeros, never cut.
std::string in_decimals(const core::Decimal& value, int decimals) {
  return value.with_scale(std::max(value.scale(), decimals)).to_string();
}

// Ten times the median or more, or a tenth of it or less; compared exactly.
std::optional<Finding> compare(const core::Decimal& amount, const core::Decimal& median) {
  const core::Decimal ten(10);
  if (amount >= ten * median) return Finding{"check.outlier_amount.too_high", amount / ten};
  if (ten * amount <= median) return Finding{"check.outlier_amount.too_low", amount * ten};
  return std::nullopt;
}

}  // namespace

std::vector<Warning> OutlierAmountCheck::run(const CheckContext& context) const {
  std::vector<Warning> warnings;
  const std::string from = day_text(context.transaction.date, -365);
  const std::string to = day_text(context.transaction.date, -1);
  for (const core::TransactionLine& line : context.transaction.lines) {
    if (!line.relation_id || line.relation_id->empty() || line.amount.is_zero()) continue;
    const std::optional<Median> median =
        median_if_outlier(context.storage, line.amount, context.company_id, from, to, line.account_id,
                          *line.relation_id, core::to_string(line.debit_credit));
    if (!median) continue;
    // Every amount in the line's currency's decimals; the proposal rounded to them.
    const int decimals = currency_decimals(line);
    try {
      const std::optional<Finding> finding = compare(line.amount, median->value);
      if (!finding) continue;
      warnings.push_back({std::string(name()), Severity::Warning, finding->message_key,
                          {{"account_id", line.account_id},
                           {"relation_id", *line.relation_id},
                           {"amount", in_decimals(line.amount, decimals)},
                           {"median", in_decimals(median->value, decimals)},
                           {"samples", median->samples},
                           {"suggested_amount", finding->suggested.with_scale(decimals).to_string()}}});
    } catch (const core::DecimalOverflow&) {
      // Ten times the amount, or one of them in cents, lies beyond the decimal range: no warning.
    }
  }
  return warnings;
}

storage::NamedStatements outlier_amount_statements() {
  return {{"kSampleCount", kSampleCount},   {"kSomeSamples", kSomeSamples},   {"kSampleAt", kSampleAt},
          {"kSamplesUpTo", kSamplesUpTo},   {"kSamplesFrom", kSamplesFrom}, {"kSamplesBetween", kSamplesBetween}};
}

}  // namespace brevanto::checks
