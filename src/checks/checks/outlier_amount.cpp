#include "checks/checks/outlier_amount.h"

#include <algorithm>

#include "checks/checks/history.h"

namespace brevanto::checks {
namespace {

// From the relation's lines to their bookings, in a fixed plan (INDEXED BY, CROSS JOIN for the
// order): the planner would otherwise walk the year of bookings before the date and read the
// lines of each, seconds on large books, with or without statistics.
constexpr std::string_view kHistory =
    "SELECT l.amount FROM transaction_lines l INDEXED BY idx_tl_relation "
    "CROSS JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.account_id = ?4 AND l.relation_id = ?5 "
    "AND l.debit_credit = ?6 ORDER BY t.date ASC";

constexpr std::size_t kMinSamples = 5;

struct Finding {
  const char* message_key;
  core::Decimal suggested;
};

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
    const auto texts = read_rows<std::string>(
        context.storage, kHistory, [](const storage::Row& row) { return row.text_at(0); }, context.company_id, from, to,
        line.account_id, *line.relation_id, core::to_string(line.debit_credit));
    if (texts.size() < kMinSamples) continue;
    std::vector<core::Decimal> samples;
    for (const std::string& text : texts) {
      const auto value = core::Decimal::try_parse(text);
      if (value && !value->is_zero()) samples.push_back(*value);
    }
    if (samples.size() < kMinSamples) continue;
    std::sort(samples.begin(), samples.end());
    // The upper of the two middle samples for an even count: no averaging.
    const core::Decimal median = samples[samples.size() / 2];
    std::optional<Finding> finding;
    try {
      finding = compare(line.amount, median);
    } catch (const core::DecimalOverflow&) {
      continue;  // ten times the amount lies beyond the decimal range: no comparison
    }
    if (!finding) continue;
    warnings.push_back({std::string(name()), Severity::Warning, finding->message_key,
                        {{"account_id", line.account_id},
                         {"relation_id", *line.relation_id},
                         {"amount", line.amount.to_string()},
                         {"median", median.to_string()},
                         {"samples", static_cast<std::int64_t>(samples.size())},
                         {"suggested_amount", finding->suggested.round_dp(2).to_string()}}});
  }
  return warnings;
}

}  // namespace brevanto::checks
