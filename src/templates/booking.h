#pragma once
// Booking a template: its stored lines become one posted transaction on a given date,
// through the journal's posting rule (validation, closed periods). Both the booking on
// request and the recurring run use it.
//
//   storage::DbTransaction db = storage.begin();
//   if (claim_run_date(db.conn(), ...)) {                // the date, claimed in the same unit
//     book_template(storage, company, id, journal_id, lines, date, db);
//     db.commit();                                       // both or neither
//   }

#include <cstdint>
#include <string>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::templates {

// Posts "Vaste boeking — " + template_id in journal_id on date, in the company's fiscal
// period that holds the date (else the calendar month), one line per template line, inside
// the caller's transaction. Returns the new transaction's id. Throws Storage "template lines
// invalid: ..." for a lines text that does not read, Validation "invalid debit_credit '...'
// in template ..." / "invalid amount in template ...: ..." for the first faulty line, and
// whatever the posting throws (Validation, NotBalanced, PeriodClosed, Storage).
std::int64_t book_template(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& template_id, const std::string& journal_id, const std::string& lines,
                           core::Date date, storage::DbTransaction& db);

// Books the company's template now (today's local date), leaving its schedule as it is.
// Throws NotFound {"BookingTemplate", id} when the company has no such template.
std::int64_t book_template_now(const storage::SqliteStorage& storage, const std::string& company_id,
                               const std::string& id);

}  // namespace brevanto::templates
