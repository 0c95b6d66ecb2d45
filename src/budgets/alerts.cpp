/*
 * Turns the monthly budget variance into a list of accounts whose cumulative spending reached a
 * threshold, and mails that list. send_budget_alerts drives it: it gets the threshold, computes
 * the overruns, settles the recipient, builds the text and hands it to the mail sender, so a
 * failure at one step stops those after it. period_close_alert_status wraps that run and turns its
 * result or exception into a status string. The functions share no mutable state; an AlertRun
 * carries the outcome between them.
 */
#include "budgets/alerts.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "budgets/variance.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text_columns.h"
#include "core/unicode.h"
#include "mail/address.h"
#include "mail/send_email.h"

namespace brevanto::budgets {
namespace {

std::shared_ptr<spdlog::logger> log() { return core::module_logger("budgets"); }

// Serves both as the factor that makes a percentage and as the threshold used when the setting's
// text does not parse.
const core::Decimal kHundred(100);

// Account texts go into the mail's fixed columns: a control character (CR and LF among them)
// or a line separator would break the layout, so each becomes a blank.
std::string one_line(std::string_view text) {
  // The test runs on decoded code points, not bytes: the euro sign is stored as E2 82 AC, and its
  // byte 82 would fall in the 7F to 9F range and be blanked. Each code point yields exactly one,
  // so the character count that the column widths rely on is unchanged; CR LF becomes two blanks.
  std::string out;
  for (const char32_t c : core::decode_utf8(text)) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    core::append_utf8(out, control ? U' ' : c);
  }
  return out;
}

std::string money_column(const core::Decimal& amount) { return core::pad_left(amount.with_scale(2).to_string(), 10); }

// The recipient as the mail sender will read it; refused here so that a bad address is the
// caller's 400, not a failed mail.
void require_mailbox(const std::string& to) {
  try {
    // The parsed result is dropped, as the call is made for its exception; anything other than
    // std::invalid_argument passes through untranslated.
    mail::parse_mailbox(to);
  } catch (const std::invalid_argument&) {
    throw core::DomainError::validation("error.notification_email_invalid");
  }
}

// What the close reports of a failure: the reason when it is the caller's to mend (a message
// key, the mail sender's text in error.email_send_failed), else only the kind; the detail is
// in the log.
std::string failure_reason(const core::DomainError& e) {
  return e.kind() == core::DomainError::Kind::Validation ? e.text() : "error.storage";
}

}  // namespace

core::Decimal alert_threshold(const storage::SqliteStorage& storage, const std::string& company_id) {
  const std::string text = storage::get_setting(storage, company_id, "budget_alert_threshold_pct", "100");
  return core::Decimal::try_parse(text).value_or(kHundred);
}

std::vector<BudgetOverrun> compute_budget_overruns(const storage::SqliteStorage& storage, const std::string& company_id,
                                                   std::int32_t year, std::uint8_t through_month,
                                                   const core::Decimal& threshold) {
  const std::size_t bound = std::clamp<std::size_t>(through_month, 1, 12);
  std::vector<BudgetOverrun> overruns;
  // The variance is a temporary, and looping over its data member items keeps it alive for the
  // whole loop.
  for (const VarianceItem& item : budget_variance(storage, company_id, year, std::nullopt).items) {
    core::Decimal budget, actual;
    for (std::size_t m = 0; m < bound; ++m) {
      budget += item.months[m].budget;
      actual += item.months[m].actual;
    }
    // Keeps the division below from a zero budget, as for an account with postings but nothing
    // budgeted, and from a negative one, which would turn the percentage's sign around.
    if (!budget.is_positive()) continue;
    const core::Decimal pct = actual * kHundred / budget;
    // The unrounded percentage decides, while the stored one is rounded. With a budget of 300, an
    // actual of 299.90 and a threshold of 100, pct is 99.966..., so the account is left out
    // although it would print as 100.
    if (pct < threshold) continue;
    overruns.push_back({item.account_id, item.description, budget.round_dp(2), actual.round_dp(2), pct.round_dp(1)});
  }
  // The items arrive in account order, and the stable sort is what keeps that order among equal
  // rounded percentages.
  std::stable_sort(overruns.begin(), overruns.end(),
                   [](const BudgetOverrun& a, const BudgetOverrun& b) { return a.pct > b.pct; });
  return overruns;
}

AlertRun send_budget_alerts(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                            std::uint8_t through_month, const std::optional<std::string>& to) {
  AlertRun run;
  run.overruns = compute_budget_overruns(storage, company_id, year, through_month, alert_threshold(storage, company_id));
  // Returning here leaves run.to empty, which period_close_alert_status reads as nothing to alert.
  if (run.overruns.empty()) return run;
  const std::string recipient =
      to && !to->empty() ? *to : storage::get_setting(storage, company_id, "notification_email", "");
  if (recipient.empty()) throw core::DomainError::validation("error.notification_email_missing");
  require_mailbox(recipient);
  const MailText mail = budget_alert_mail_text(year, through_month, run.overruns);
  // The sender reports failure through a returned error text, not an exception, so the result has
  // to be tested. run.to is set after this line, which means a filled recipient stands for a mail
  // the sender accepted.
  if (auto error = mail::send_email(storage, recipient, mail.subject, mail.body)) throw mail::email_send_failed(*error);
  run.to = recipient;
  return run;
}

// Texts are cleaned before they are cut and padded, so the widths are counted on what is actually
// printed. The description is cut to its column, but the account id is not.
std::string budget_alert_line(const BudgetOverrun& overrun) {
  return "  " + core::pad_right(one_line(overrun.account_id), 8) + "  " +
         core::pad_right(core::first_chars(one_line(overrun.description), 40), 40) + "  " + overrun.pct.to_string() +
         "% gebruikt  (begroot \u20ac " + money_column(overrun.budget) + ", werkelijk \u20ac " +
         money_column(overrun.actual) + ")\n";
}

MailText budget_alert_mail_text(std::int32_t year, std::uint8_t through_month,
                                const std::vector<BudgetOverrun>& overruns) {
  const std::string period = core::dutch_month_name(through_month) + " " + std::to_string(year);
  MailText mail;
  mail.subject = "Brevanto - Budget-overschrijding t/m " + period;
  mail.body = "Beste,\n\nHieronder staan de rekeningen die YTD t/m " + period +
              " over de ingestelde budget-drempel zijn:\n\n";
  for (const BudgetOverrun& overrun : overruns) mail.body += budget_alert_line(overrun);
  mail.body += "\n\nBekijk de volledige variantie-tabel op /budget.html in je Brevanto-installatie.\n";
  return mail;
}

std::string period_close_alert_status(const storage::SqliteStorage& storage, const std::string& company_id,
                                      std::int32_t year, std::uint8_t period) noexcept {
  // Two levels are needed because the function is noexcept: an exception thrown inside one of the
  // inner handlers, while logging or building the reason, is not caught by its sibling handlers
  // and would end the process without the outer catch.
  try {
    try {
      const AlertRun run = send_budget_alerts(storage, company_id, year, period, std::nullopt);
      if (!run.to) return "nothing to alert";
      return "sent to " + *run.to + " (" + std::to_string(run.overruns.size()) + " accounts)";
    } catch (const core::DomainError& e) {
      log()->warn("Budget-alert na periode-afsluiting {} {}/{} mislukt: {}", company_id, year, period, e.what());
      return "failed: " + failure_reason(e);
    } catch (const std::exception& e) {
      log()->error("Budget-alert na periode-afsluiting {} {}/{} mislukt: {}", company_id, year, period, e.what());
      return "failed: error.internal";
    }
  } catch (...) {  // the logger itself failed
    return "failed: error.internal";
  }
}

}  // namespace brevanto::budgets
