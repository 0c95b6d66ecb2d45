/*
 * Gathers a company's bookings, mailbox counts and result of the previous calendar week, writes
 * them as a Dutch mail and sends it. send_weekly_summaries is one round over the companies: those
 * that have the summary switched on, whose chosen weekday is today and that have no send recorded
 * for it go to mail_weekly_summary, which collects the figures, builds the text, mails it and
 * stamps the time. That stamp in the settings is what one round tells the next, so the check has
 * to come before the mail and the stamp after it.
 */
#include "reports/weekly_summary.h"

#include <spdlog/spdlog.h>

#include <array>
#include <exception>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/money.h"
#include "core/unicode.h"
#include "mail/send_email.h"

namespace brevanto::reports {
namespace {

// The bookings of the week: ?1 company, ?2 and ?3 the first and last day. A booking whose
// journal row is missing counts; one in an opening journal does not.
constexpr std::string_view kCountBookings =
    "SELECT COUNT(DISTINCT t.id) FROM transactions t "
    "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE t.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND (j.id IS NULL OR j.journal_type <> 'Opening')";
// The amounts are fetched one by one for sum_decimal_texts, since SQLite's SUM would add decimal
// texts as floating point.
constexpr std::string_view kDebitAmounts =
    "SELECT COALESCE(l.base_amount, l.amount) FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE l.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND (j.id IS NULL OR j.journal_type <> 'Opening') "
    "AND l.debit_credit = 'Debit'";
// ?3 is the last day followed by "T23:59:59": received_at is compared as text.
constexpr std::string_view kMailboxCounts =
    "SELECT (SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND received_at >= ?2 AND received_at <= ?3), "
    "(SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending')";
// The inner join on ledger_accounts drops a line whose account is missing, while a missing journal
// row still lets it count.
constexpr std::string_view kProfitLossLines =
    "SELECT l.debit_credit, COALESCE(l.base_amount, l.amount) FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "JOIN ledger_accounts a ON a.company_id = l.company_id AND a.id = l.account_id "
    "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE l.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND (j.id IS NULL OR j.journal_type <> 'Opening') "
    "AND a.account_type = 'ProfitLoss'";
// The system's own company and what-if scenarios have nobody to mail.
constexpr std::string_view kListCompanies = "SELECT id FROM companies WHERE id <> 'system' AND is_scenario = 0";
constexpr std::string_view kReadLastSent =
    "SELECT value FROM settings WHERE company_id = ?1 AND key = 'weekly_summary_last_sent_at'";
// A later send replaces the value and leaves the description as it was.
constexpr std::string_view kWriteLastSent =
    "INSERT INTO settings (company_id, key, value, description) "
    "VALUES (?1, 'weekly_summary_last_sent_at', ?2, 'Last weekly summary send (ISO timestamp)') "
    "ON CONFLICT (company_id, key) DO UPDATE SET value = excluded.value";

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto"); }

std::string setting(const storage::SqliteStorage& storage, const std::string& company_id, const char* key,
                    const std::string& default_value) {
  return storage::get_setting(storage, company_id, key, default_value);
}

// "%d-%m-%Y", or "%d-%m" without the year.
std::string dutch_date(core::Date date, bool with_year = true) {
  // Cut from the end, so the length of the year does not matter: "2024-03-05" gives "05", "03" and
  // "2024".
  const std::string iso = date.to_string();  // year, "-mm-dd"
  const std::string day_month = iso.substr(iso.size() - 2) + "-" + iso.substr(iso.size() - 5, 2);
  return with_year ? day_month + "-" + iso.substr(0, iso.size() - 6) : day_month;
}

std::vector<std::string> texts_of(const storage::SqliteStorage& storage, std::string_view sql,
                                  const std::string& company_id, const std::string& from, const std::string& to) {
  std::vector<std::string> texts;
  auto conn = storage.acquire();
  storage::query(
      *conn, sql, [&](const storage::Row& row) { texts.push_back(row.text_at(0).value_or("")); }, company_id, from,
      to);
  return texts;
}

// A stored moment: RFC 3339, also with a blank between date and time.
std::optional<core::Timestamp> read_moment(std::string text) {
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return core::parse_rfc3339(text);
}

// Whether this week's summary went out already: a send on today's local date or later in the
// same week (Monday to Sunday). Local dates, not a distance in hours, since the hourly round
// drifts later each time and a local day may last 23 or 25 hours. A send dated in a later week
// (a clock set back) does not hold the summary back for good.
bool sent_this_week(const storage::SqliteStorage& storage, const std::string& company_id, core::Date today) {
  std::string last_sent;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, kReadLastSent, [&](const storage::Row& row) { last_sent = row.text_at(0).value_or(""); }, company_id);
  } catch (const std::exception&) {
    return false;  // an unreadable row counts as missing
  }
  if (last_sent.empty()) return false;
  const std::optional<core::Timestamp> moment = read_moment(last_sent);
  // A stamp that cannot be parsed counts as no send, so the summary goes out.
  if (!moment) return false;
  const core::Date sent_on = core::local_date(*moment);
  // weekday() is 0 on Monday, so on a Wednesday (2) this is 5 days ahead. A send on the Tuesday
  // just before lies before today and does not hold Wednesday's summary back.
  const core::Date next_monday = today.add_days(7 - static_cast<std::int64_t>(today.weekday()));
  return sent_on >= today && sent_on < next_monday;
}

void stamp_last_sent(const storage::SqliteStorage& storage, const std::string& company_id) {
  try {
    auto conn = storage.acquire();
    // Stored in UTC; sent_this_week turns it into a local date before it compares.
    storage::execute(*conn, kWriteLastSent, company_id, core::format_rfc3339_utc(core::now()));
  } catch (const std::exception&) {
    // The mail went out; at worst the next round of the weekday sends it again.
  }
}

std::string figure_line(std::string_view label, const std::string& value) {
  // Labels are padded to 24 places so that the colons line up; a longer label would push its own
  // colon to the right.
  return fmt::format("  {:<24}: {}\n", label, value);
}

std::string amount_line(std::string_view label, const core::Decimal& value) {
  return figure_line(label, "\u20ac " + core::format_mail_amount(value));
}

}  // namespace

// The index of the day, Monday 0 to Sunday 6, in any letter case: "Friday" gives 4. Text that is
// no English day name, or has blanks around it, counts as Monday.
unsigned summary_weekday(std::string_view setting) {
  constexpr std::array<std::string_view, 7> kDays = {"monday", "tuesday",  "wednesday", "thursday",
                                                     "friday", "saturday", "sunday"};
  const std::string lower = core::to_lower(setting);
  for (unsigned i = 0; i < kDays.size(); ++i) {
    if (lower == kDays[i]) return i;
  }
  return 0;
}

WeeklyFigures collect_weekly_figures(const storage::SqliteStorage& storage, const std::string& company_id,
                                     core::Date today) {
  WeeklyFigures f;
  // Goes back to this week's Monday and then one week more, so each day of a week gives the same
  // period: Wednesday 13 March 2024 goes back 2 + 7 days to Monday 4 March, and the period ends on
  // Sunday 10 March.
  f.period_start = today.add_days(-static_cast<std::int64_t>(today.weekday() + 7));
  f.period_end = f.period_start.add_days(6);
  const std::string from = f.period_start.to_string();
  const std::string to = f.period_end.to_string();

  // The count and the debit total each fall back to 0 on their own. The mailbox and
  // profit-and-loss reads below have no such catch: their failure leaves this function, and
  // mail_weekly_summary then sends nothing.
  try {
    auto conn = storage.acquire();
    f.transaction_count = storage::query_int(*conn, kCountBookings, company_id, from, to);
  } catch (const std::exception&) {
    f.transaction_count = 0;
  }
  try {
    f.debit_total = core::sum_decimal_texts(texts_of(storage, kDebitAmounts, company_id, from, to));
  } catch (const std::exception&) {
    f.debit_total = core::Decimal{};
  }
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, kMailboxCounts,
        [&](const storage::Row& row) {
          // A count that cannot be read is 0.
          if (row.type_at(0) == storage::ColumnType::Integer) f.received_count = row.integer_at(0);
          // Covers the company's pending messages of whatever date, not just those of the week.
          if (row.type_at(1) == storage::ColumnType::Integer) f.pending_count = row.integer_at(1);
        },
        company_id, from, to + "T23:59:59");
  }
  std::vector<std::pair<std::string, std::string>> lines;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, kProfitLossLines,
        [&](const storage::Row& row) { lines.emplace_back(row.text_at(0).value_or(""), row.text_at(1).value_or("")); },
        company_id, from, to);
  }
  // The pairs carry no account, so the split is by side alone: 100 debit and 30 credit on one
  // account add 100 to costs and 30 to revenue, for a result of -70.
  std::tie(f.costs, f.revenue) = core::sum_debit_credit(lines);
  f.result = f.revenue - f.costs;
  return f;
}

MailText weekly_summary_text(const std::string& company_name, const WeeklyFigures& f) {
  MailText mail;
  // Only the last day carries the year: "04-03 t/m 10-03-2024".
  mail.subject = "Weekoverzicht " + dutch_date(f.period_start, false) + " t/m " + dutch_date(f.period_end) +
                 " \u2014 " + company_name;
  std::string& b = mail.body;
  b += "Beste,\n\n";
  b += "Kort weekoverzicht voor " + company_name + " (" + dutch_date(f.period_start) + " t/m " +
       dutch_date(f.period_end) + "):\n\n";
  b += "BOEKINGEN\n---------\n";
  b += figure_line("Aantal boekingen", std::to_string(f.transaction_count));
  b += amount_line("Totaal debet", f.debit_total);
  b += "\nMAILBOX (BONNEN)\n----------------\n";
  b += figure_line("Ontvangen deze week", std::to_string(f.received_count));
  b += figure_line("Wachtend op verwerking", std::to_string(f.pending_count));
  b += "\nWINST & VERLIES (week)\n----------------------\n";
  b += amount_line("Opbrengsten", f.revenue);
  b += amount_line("Kosten", f.costs);
  // A zero result is labelled as profit; a loss is passed on with its minus sign.
  b += amount_line(f.result.is_negative() ? "Resultaat (verlies)" : "Resultaat (winst)", f.result);
  b += "\nAutomatisch verzonden door Brevanto.\n";
  return mail;
}

// Checks neither whether the summary is switched on nor whether one went out already;
// send_weekly_summaries does that. A direct call therefore mails at once, and its stamp holds back
// a later round on the same day.
MailOutcome mail_weekly_summary(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::optional<std::string>& to, core::Date today) {
  std::string recipient = to.value_or("");
  // An empty recipient counts as none, so the order is the address given, the summary's own
  // setting, then the accountant's address.
  if (recipient.empty()) recipient = setting(storage, company_id, "weekly_summary_recipient", "");
  if (recipient.empty()) recipient = setting(storage, company_id, "accountant_email", "");
  if (recipient.empty()) {
    return MailOutcome::refused("error.weekly_summary.no_recipient",
                                "error.weekly_summary.no_recipient|setting=weekly_summary_recipient");
  }

  const std::string company_name = setting(storage, company_id, "company_name", company_id);
  WeeklyFigures figures;
  try {
    figures = collect_weekly_figures(storage, company_id, today);
  } catch (const std::exception& e) {
    return MailOutcome::failed(e.what());
  }
  const MailText mail = weekly_summary_text(company_name, figures);
  if (auto error = mail::send_email(storage, recipient, mail.subject, mail.body)) {
    return MailOutcome::failed_to_send(*error);
  }
  // Reached only when send_email reported no error: a failed send leaves the old stamp, so a later
  // round on the same day tries again.
  stamp_last_sent(storage, company_id);
  return MailOutcome::sent(recipient);
}

void send_weekly_summaries(const storage::SqliteStorage& storage) {
  // The mail server is looked up under "default", not per company; without one the round ends
  // before it lists the companies.
  if (setting(storage, "default", "smtp_host", "").empty()) return;
  std::vector<std::string> companies;
  try {
    auto conn = storage.acquire();
    // The ids are gathered first, so that this connection is given up before the loop, where the
    // work for each company acquires its own.
    storage::query(*conn, kListCompanies, [&](const storage::Row& row) { companies.push_back(row.text("id")); });
  } catch (const std::exception& e) {
    log()->warn("weekly_summary_loop: failed to list companies: {}", e.what());
    return;
  }
  // One date for the whole round, even when it runs past midnight.
  const core::Date today = core::today_local();
  for (const std::string& company_id : companies) {
    try {
      // Only the exact text "true" switches the summary on; a company without the setting gets no
      // mail.
      if (setting(storage, company_id, "weekly_summary_enabled", "false") != "true") continue;
      if (summary_weekday(setting(storage, company_id, "weekly_summary_day", "monday")) != today.weekday()) continue;
      if (sent_this_week(storage, company_id, today)) continue;
      const MailOutcome outcome = mail_weekly_summary(storage, company_id, std::nullopt, today);
      // refused, failed and failed_to_send each set `error`, so this branch logs a missing
      // recipient as well as a mail server that refused.
      if (outcome.error) {
        log()->warn("weekly_summary_loop: company={} send failed: {}", company_id, *outcome.error);
      } else {
        log()->info("weekly_summary_loop: company={} sent to {}", company_id, outcome.to);
      }
    } catch (const std::exception& e) {
      // One company's trouble holds back none of the others.
      log()->warn("weekly_summary_loop: company={} send failed: {}", company_id, e.what());
    }
  }
}

}  // namespace brevanto::reports
