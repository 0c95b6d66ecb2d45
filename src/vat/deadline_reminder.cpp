/*
 * Decides whether the reminder of the next VAT deadline is due, mails it and records that it went
 * out. The cheap reasons to stop come first: mail not configured, deadline too far away, quarter
 * already flagged.
 */
#include "vat/deadline_reminder.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "mail/send_email.h"
#include "vat/deadlines.h"

namespace brevanto::vat {
namespace {

constexpr std::int64_t kReminderDays = 30;

// The value has to be exactly 'true', the text the check before sending compares with.
constexpr std::string_view kSetFlag =
    "INSERT OR REPLACE INTO settings (company_id, key, value, description) "
    "VALUES ('default', ?1, 'true', 'Auto-set by notification')";

std::string setting(const storage::SqliteStorage& storage, const std::string& key, const std::string& default_value) {
  return storage::get_setting(storage, "default", key, default_value);
}

// "%d-%m-%Y".
std::string dutch_date(core::Date date) {
  const core::Ymd ymd = date.ymd();
  return fmt::format("{:02}-{:02}-{}", ymd.day, ymd.month, ymd.year);
}

}  // namespace

void remind_vat_deadline(const storage::SqliteStorage& storage) {
  const std::string to = setting(storage, "notification_email", "");
  if (to.empty() || setting(storage, "smtp_host", "").empty()) return;
  const core::Date today = core::today_local();
  // The deadline is today or later, so days_left is never negative; on the day itself the mail
  // says 0 days.
  const std::optional<VatDeadline> deadline = next_vat_deadline(today);
  if (!deadline) return;
  const std::int64_t days_left = deadline->date.days_since_epoch() - today.days_since_epoch();
  // For 31 July, 1 July is 30 days before and passes; 30 June is 31 days before and stops here.
  if (days_left > kReminderDays) return;

  // The year is the quarter's, not the deadline's: the return due on 31 January 2026 has the flag
  // ob_deadline_notified_2025_Q4.
  const std::string flag = fmt::format("ob_deadline_notified_{}_Q{}", deadline->year, deadline->quarter);
  if (setting(storage, flag, "false") == "true") return;

  const auto log = core::module_logger("brevanto");
  const std::string subject = fmt::format("Brevanto - OB-aangifte deadline Q{} {}", deadline->quarter, deadline->year);
  const std::string body =
      fmt::format("De deadline voor de OB-aangifte Q{} {} is over {} dagen ({}).\n\nLog in om de aangifte te controleren.",
                  deadline->quarter, deadline->year, days_left, dutch_date(deadline->date));
  // The result holds a message only on failure. The flag is set after this, as setting it first
  // would lose the reminder when the send fails.
  if (auto error = mail::send_email(storage, to, subject, body)) {
    // No flag: the next round tries again while the deadline is within reach.
    log->error("Failed to send OB deadline email: {}", *error);
    return;
  }
  log->info("OB deadline reminder sent to {}", to);
  try {
    auto conn = storage.acquire();
    storage::execute(*conn, kSetFlag, flag);
  } catch (const std::exception&) {
    // The mail went out; without the flag a later round sends it once more.
  }
}

}  // namespace brevanto::vat
