#include "templates/recurring.h"

#include <spdlog/spdlog.h>

#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "templates/booking.h"
#include "templates/schedule.h"
#include "templates/store.h"

namespace brevanto::templates {
namespace {

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto"); }

// Books the template's due dates one claimed date at a time. Nothing when another run had
// already taken its first date.
std::optional<RunResult> run_template(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const DueTemplate& due, core::Date today) {
  const core::DateParse parsed = core::parse_date(due.next_run_date);
  if (!parsed.date) throw core::DomainError::storage("bad next_run_date: " + parsed.error);
  const std::string today_text = today.to_string();
  RunResult result{due.id, {}, *parsed.date};
  std::string stored = due.next_run_date;
  bool claimed_any = false;
  // A stored date after today (a text that sorts before today's but reads later) is only
  // written back in its plain form.
  do {
    const bool is_due = result.next_run_date <= today;
    const core::Date next =
        is_due ? next_run_date(result.next_run_date, due.recurrence_interval, due.recurring_day) : result.next_run_date;
    storage::DbTransaction db = storage.begin();
    if (!claim_run_date(db.conn(), company_id, due.id, stored, next.to_string(), today_text)) break;
    if (is_due) {
      result.created_transaction_ids.push_back(
          book_template(storage, company_id, due.id, due.journal_id, due.lines, result.next_run_date, db));
    }
    db.commit();
    claimed_any = true;
    stored = next.to_string();
    result.next_run_date = next;
  } while (result.next_run_date <= today);
  if (!claimed_any) return std::nullopt;
  return result;
}

}  // namespace

std::vector<RunResult> run_due_templates(const storage::SqliteStorage& storage, const std::string& company_id,
                                         core::Date today) {
  std::vector<RunResult> results;
  for (const DueTemplate& due : due_templates(storage, company_id, today.to_string())) {
    if (std::optional<RunResult> result = run_template(storage, company_id, due, today)) {
      results.push_back(std::move(*result));
    }
  }
  return results;
}

void run_recurring_bookings(const storage::SqliteStorage& storage) {
  std::vector<std::string> companies;
  try {
    companies = recurring_companies(storage);
  } catch (const std::exception&) {
    return;  // nothing to sweep this round; the next round tries again
  }
  for (const std::string& company : companies) {
    try {
      const std::vector<RunResult> results = run_due_templates(storage, company, core::today_local());
      if (!results.empty()) {
        log()->info("Recurring sweep: {} template(s) processed for company {}", results.size(), company);
      }
    } catch (const core::DomainError& e) {
      log()->error("Recurring sweep failed for company {}: {}", company, e.diagnostic());
    } catch (const std::exception& e) {
      log()->error("Recurring sweep failed for company {}: {}", company, e.what());
    }
  }
}

}  // namespace brevanto::templates
