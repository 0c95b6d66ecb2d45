/*
 * Turns the budget model's variance data and overruns into the reply structs that go out as JSON,
 * adding month numbers, totals and counts on the way.
 */
#include "budgets/wire.h"

namespace brevanto::budgets {

VarianceReply variance_reply(const BudgetVariance& variance) {
  VarianceReply reply{variance.year, {}};
  for (const VarianceItem& item : variance.items) {
    VarianceAccount account{item.account_id, item.description, {}, {}, {}, {}};
    for (std::size_t m = 0; m < item.months.size(); ++m) {
      const VarianceMonth& month = item.months[m];
      account.budget_total += month.budget;
      account.actual_total += month.actual;
      // Months are numbered by position, so index 0 goes out as month 1. A budget of 100 against
      // an actual of 130 gives -30.
      account.months.push_back(
          {static_cast<std::int64_t>(m + 1), month.budget, month.actual, month.budget - month.actual});
    }
    account.variance_total = account.budget_total - account.actual_total;
    reply.items.push_back(std::move(account));
  }
  return reply;
}

AlertsPreview alerts_preview_reply(std::vector<BudgetOverrun> overruns) {
  const std::size_t count = overruns.size();
  return {count, std::move(overruns)};
}

AlertsRun alerts_run_reply(std::vector<BudgetOverrun> overruns, OptText to) {
  const std::size_t count = overruns.size();
  // The presence of a recipient decides the outcome, not the number of overruns.
  return {to ? AlertOutcome::Sent : AlertOutcome::NothingToAlert, count, std::move(to), std::move(overruns)};
}

}  // namespace brevanto::budgets
