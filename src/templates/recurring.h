#pragma once
// The recurring run: every due date of every due recurring template is booked once, catching
// up missed dates one by one.
//
// Each date is one database transaction that first claims the date (moves next_run_date on,
// only while it is still the date this run read) and then posts its booking. So a date is
// never booked twice: when the hourly round and a run on request meet on one template, the
// run that loses a claim books nothing for it; and when a later date fails, the dates booked
// before it stay booked and the template's next_run_date points at the failed one, so the
// next run starts there. One template's failure is its own: its reason is kept on it
// (last_run_error, shown in the list and on the start screen) and the others are booked.

#include <string>
#include <vector>

#include "core/date.h"
#include "storage/sqlite_storage.h"
#include "templates/model.h"

namespace brevanto::templates {

// Books the company's due templates up to and including today, in the order the database
// returns them: one result per template this run booked or moved on, and one failure per
// template whose due date could not be booked (Storage "bad next_run_date: ..." for a stored
// date that does not read, and what book_template throws), whose reason is kept on the
// template. Throws only when the due templates cannot be read.
RunOutcome run_due_templates(const storage::SqliteStorage& storage, const std::string& company_id, core::Date today);

// One round of the recurring loop: run_due_templates for every company with recurring
// templates, on today's local date. Logs "Recurring sweep: N template(s) processed for
// company C" when templates were handled, each template not booked, and "Recurring sweep
// failed for company C: ..." when a company cannot be swept, and goes on with the next
// company. Never throws.
void run_recurring_bookings(const storage::SqliteStorage& storage);

}  // namespace brevanto::templates
