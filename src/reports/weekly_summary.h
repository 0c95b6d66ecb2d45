#pragma once
// The weekly summary mail: last calendar week's bookings, receipts and profit and loss of one
// company, in Dutch. Sent on request (one company, at once) and by the background round
// (every company whose summary is on, once a week on its weekday by the local calendar).
//
// Every statement takes its own pooled connection and gives it back at once, so no
// connection is held while the mail server is talked to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"
#include "reports/report_mail.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct WeeklyFigures {
  core::Date period_start;  // Monday of the week before today's
  core::Date period_end;    // the Sunday after it
  std::int64_t transaction_count = 0;
  core::Decimal debit_total;
  std::int64_t received_count = 0;
  std::int64_t pending_count = 0;
  core::Decimal revenue;  // credits on profit-and-loss accounts
  core::Decimal costs;    // debits on profit-and-loss accounts
  core::Decimal result;   // revenue - costs
};

// The weekday a `weekly_summary_day` names, in days after Monday: the English day names after
// Unicode lower-casing (untrimmed); any other text is Monday.
unsigned summary_weekday(std::string_view setting);

// The figures of the calendar week before `today`'s. Bookings in an "Opening" journal count
// nowhere; pending approval they count. A failing booking count or debit total counts 0; a
// failing mailbox or profit-and-loss query throws DomainError::storage.
WeeklyFigures collect_weekly_figures(const storage::SqliteStorage& storage, const std::string& company_id,
                                     core::Date today);

MailText weekly_summary_text(const std::string& company_name, const WeeklyFigures& figures);

// Mails the summary to `to` (when given and not empty), else `weekly_summary_recipient`, else
// `accountant_email` (else fails with "error.weekly_summary.no_recipient" without reading
// further) and, after a successful send, stamps the company's `weekly_summary_last_sent_at`.
// Never throws: a failure is the outcome's error text.
MailOutcome mail_weekly_summary(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::optional<std::string>& to, core::Date today);

// One background round over every company but "system" and the what-if scenarios: mails each
// company whose summary is on and whose weekday today's local date is, unless its last send
// fell on today or later this week; reports through the log only, never throws.
// Does nothing at all while `smtp_host` of company "default" is empty.
void send_weekly_summaries(const storage::SqliteStorage& storage);

}  // namespace brevanto::reports
