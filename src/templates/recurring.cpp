#include "templates/recurring.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "templates/booking.h"
#include "templates/schedule.h"
#include "templates/store.h"

namespace brevanto::templates {
namespace {

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto"); }

// What the user is shown of a failure: a database's or the program's own text stays in the log.
std::string reason_text(const core::DomainError& e) {
  using Kind = core::DomainError::Kind;
  if (e.kind() == Kind::Storage || e.kind() == Kind::Internal) return "Storage error \u2014 see server logs";
  return e.display();
}

// Books the template's due dates one claimed date at a time. Nothing when another run had
// already taken its first date. A date that cannot be booked stays the template's
// next_run_date, with the reason kept on the template, and ends its run.
void run_template(const storage::SqliteStorage& storage, const std::string& company_id, const DueTemplate& due,
                  core::Date today, RunOutcome& outcome) {
  const std::string today_text = today.to_string();
  std::string stored = due.next_run_date;
  std::optional<RunResult> result;
  const auto fail = [&](core::DomainError error) {
    log()->warn("Recurring template {} of company {} not booked on {}: {}", due.id, company_id, stored,
                error.diagnostic());
    try {
      record_run_error(storage, company_id, due.id, stored, reason_text(error));
    } catch (const std::exception& e) {
      log()->warn("Recurring template {} of company {}: reason not kept: {}", due.id, company_id, e.what());
    }
    outcome.failed.push_back({due.id, due.name, stored, std::move(error)});
  };
  try {
    const core::DateParse parsed = core::parse_date(due.next_run_date);
    if (!parsed.date) throw core::DomainError::storage("bad next_run_date: " + parsed.error);
    core::Date date = *parsed.date;
    // A stored date after today (a text that sorts before today's but reads later) is only
    // written back in its plain form.
    do {
      const bool is_due = date <= today;
      const core::Date next = is_due ? next_run_date(date, due.recurrence_interval, due.recurring_day) : date;
      storage::DbTransaction db = storage.begin();
      if (!claim_run_date(db.conn(), company_id, due.id, stored, next.to_string(), today_text)) break;
      std::optional<std::int64_t> booked;
      if (is_due) {
        // The lines and journal as the claimed row holds them now, not as the list of due
        // templates read them before the write lock.
        const std::optional<TemplateToBook> current = template_to_book(storage, company_id, due.id);
        if (!current) break;
        booked = book_template(storage, company_id, due.id, current->journal_id, current->lines, date, db);
      }
      db.commit();
      if (!result) result = RunResult{due.id, {}, next};
      if (booked) result->created_transaction_ids.push_back(*booked);
      result->next_run_date = next;
      stored = next.to_string();
      date = next;
    } while (date <= today);
  } catch (const core::DomainError& e) {
    fail(e);
  } catch (const std::exception& e) {
    fail(core::DomainError::internal(e.what()));
  }
  if (result) outcome.booked.push_back(std::move(*result));
}

}  // namespace

RunOutcome run_due_templates(const storage::SqliteStorage& storage, const std::string& company_id, core::Date today) {
  RunOutcome outcome;
  for (const DueTemplate& due : due_templates(storage, company_id, today.to_string())) {
    run_template(storage, company_id, due, today, outcome);
  }
  return outcome;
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
      const RunOutcome outcome = run_due_templates(storage, company, core::today_local());
      if (!outcome.booked.empty()) {
        log()->info("Recurring sweep: {} template(s) processed for company {}", outcome.booked.size(), company);
      }
    } catch (const core::DomainError& e) {
      log()->error("Recurring sweep failed for company {}: {}", company, e.diagnostic());
    } catch (const std::exception& e) {
      log()->error("Recurring sweep failed for company {}: {}", company, e.what());
    }
  }
}

}  // namespace brevanto::templates
