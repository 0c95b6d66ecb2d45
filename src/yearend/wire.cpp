/*
 * Turns the outcome of a year close and the loaded checklist steps into the reply records that the
 * JSON descriptors write. checklist_reply sends each step through step_reply, which picks a record
 * by the step's key and derives the verdict from the counts the step carries. Nothing is fetched
 * here, so the figures must be complete on entry.
 */
#include "yearend/wire.h"

namespace brevanto::yearend {
namespace {

std::vector<Finding> findings_of(const std::vector<journal::ReferenceFinding>& found) {
  std::vector<Finding> out;
  out.reserve(found.size());
  for (const journal::ReferenceFinding& f : found) out.push_back({f.key, {f.params}});
  return out;
}

// Keeps absent apart from empty: nullopt stays nullopt and the member is left out of the reply,
// while an empty list is passed on as a check that found nothing.
std::optional<std::vector<Finding>> findings_of(const std::optional<std::vector<journal::ReferenceFinding>>& found) {
  if (!found) return std::nullopt;
  return findings_of(*found);
}

// The step with its live check's verdict and figures.
ChecklistStepReply step_reply(const ChecklistStep& step) {
  const LiveCounts& c = step.counts;
  if (step.key == "bank_imported") return BankImportedStep{step.stored, c.bank_pending == 0, {c.bank_pending}};
  if (step.key == "invoices_booked") {
    // Held bookings are invoices not in the books either; the accountant settles them first.
    return InvoicesBookedStep{
        step.stored, c.mail_pending == 0 && c.held_bookings == 0, {c.mail_pending, c.held_bookings}};
  }
  if (step.key == "private_drawings") return PrivateDrawingsStep{step.stored, {}, {step.private_drawings_balance}};
  if (step.key == "depreciation") {
    // Tested first, because zero missing out of zero assets would otherwise read as a passed
    // check.
    if (c.assets_total == 0) return DepreciationStep{step.stored, std::nullopt, DepreciationStep::NoAssets{}};
    return DepreciationStep{
        step.stored, c.assets_missing == 0, DepreciationStep::Assets{c.assets_total, c.assets_missing}};
  }
  if (step.key == "vat_returns_filed") {
    // Either count suffices by itself and the two are not added: 3 quarters with 3 months is still
    // false.
    return VatReturnsFiledStep{
        step.stored, c.quarters_filed >= 4 || c.months_filed >= 12, {c.quarters_filed, c.months_filed}};
  }
  if (step.key == "periods_closed") {
    // Without the first test, 0 closed of 0 periods would pass.
    return PeriodsClosedStep{step.stored,
                             c.periods_total >= 1 && c.periods_closed >= c.periods_total,
                             {c.periods_closed, c.periods_total}};
  }
  if (step.key == "year_close_accounts") {
    if (!step.closing_findings) return YearCloseAccountsStep{step.stored, std::nullopt, std::nullopt};
    // Each as the close, or the road that reads the setting, would refuse it.
    return YearCloseAccountsStep{
        step.stored, step.closing_findings->empty() && (!step.unbalanced || step.unbalanced->empty()),
        YearCloseAccountsStep::Detail{step.closing.result_account, step.closing.capital_account,
                                      step.closing.memo_journal, findings_of(*step.closing_findings),
                                      findings_of(step.setup_findings), findings_of(step.unbalanced)}};
  }
  // A key not matched so far ends as AnnualReportApproved, so a new step needs its own branch
  // before this.
  const ManualStepKey key = step.key == "inventory"     ? ManualStepKey::Inventory
                            : step.key == "prepayments" ? ManualStepKey::Prepayments
                                                        : ManualStepKey::AnnualReportApproved;
  return ManualStep{key, step.stored, {}};
}

}  // namespace

YearCloseReply close_reply(std::int32_t year, const YearClose& close) {
  // The year is widened before 1 is added, so even 2147483647 gives 2147483648 without overflow.
  return {close.rerun() ? CloseStatus::AlreadyClosed : CloseStatus::Closed,
          year,
          close.reused_memo,
          close.reused_opening,
          close.net_result,
          close.result_booking_id,
          std::int64_t{year} + 1,
          close.opening_balance_generated};
}

ChecklistReply checklist_reply(std::int32_t year, const std::vector<ChecklistStep>& steps) {
  ChecklistReply reply{year, {}};
  reply.steps.reserve(steps.size());
  for (const ChecklistStep& step : steps) reply.steps.push_back(step_reply(step));
  return reply;
}

}  // namespace brevanto::yearend
