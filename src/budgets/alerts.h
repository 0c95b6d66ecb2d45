#pragma once
// Budget overrun alerts: the accounts whose posted amount from month 1 through a given month
// reached a percentage of their budget for those months, mailed as a Dutch plain-text list, on
// request or after a period close.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budgets/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::budgets {

// The setting budget_alert_threshold_pct of the company (else of "default", else 100); a value
// that does not read as a decimal counts as 100.
core::Decimal alert_threshold(const storage::SqliteStorage& storage, const std::string& company_id);

// The accounts with a positive budget over months 1 through the bound (0 counts as 1, above
// 12 as 12) whose actual * 100 / budget is at least the threshold, highest rounded pct first
// (equal ones in account order). Throws what budget_variance throws.
std::vector<BudgetOverrun> compute_budget_overruns(const storage::SqliteStorage& storage, const std::string& company_id,
                                                   std::int32_t year, std::uint8_t through_month,
                                                   const core::Decimal& threshold);

struct AlertRun {
  std::vector<BudgetOverrun> overruns;
  std::optional<std::string> to;  // the recipient of the mail; none when nothing was sent
};

// Computes the overruns at the company's threshold and mails them to `to` (when given and not
// empty) or the setting notification_email. Nothing to alert: no mail and no recipient needed.
// Throws Validation "error.notification_email_missing" without a recipient,
// "error.notification_email_invalid" when the recipient is no mailbox (nothing sent either
// way), mail::email_send_failed with the mail sender's text when the mail did not go out.
AlertRun send_budget_alerts(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                            std::uint8_t through_month, const std::optional<std::string>& to);

struct MailText {
  std::string subject;
  std::string body;
};
// The Dutch mail; the month is named by its number as given ("?" outside 1 to 12).
MailText budget_alert_mail_text(std::int32_t year, std::uint8_t through_month,
                                const std::vector<BudgetOverrun>& overruns);
// One line of the mail's list, in fixed columns: the id padded to 8 characters, the first 40
// characters of the description (control characters as blanks) padded to 40, the pct, and the
// budget and actual right-aligned in 10 with two decimals; ends in a line feed.
std::string budget_alert_line(const BudgetOverrun& overrun);

// The alerts that a period close sends when budget_alert_enabled is "true", as the close
// reports them: "sent to <recipient> (<n> accounts)", "nothing to alert", or "failed: " + the
// reason. Never throws: the close stands whatever happens here; failures are logged.
std::string period_close_alert_status(const storage::SqliteStorage& storage, const std::string& company_id,
                                      std::int32_t year, std::uint8_t period) noexcept;

}  // namespace brevanto::budgets
