#pragma once
// The period of a line is the period of its date: the company's fiscal period whose dates hold
// the booking's date (companies::period_of_date; a company without period rows falls back to
// the calendar year and month). The closed check reads that period, whatever the booking says.
// The labels a booking carries (fiscal_year, period_number) must name it, or period 0 of the
// same fiscal year, that year's opening, which then has to be open as well (it is closed once
// its year is). JournalService holds every road that books or changes to this rule; a road
// whose caller may leave the labels out fills them from the date first:
//
//   storage::DbTransaction db = storage.begin();
//   fill_period_labels(db.conn(), tx, kLabelsFromDate);
//   JournalService(storage).post_transaction(tx, &db);  // require_bookable_period inside
//
// Labels that contradict the date are refused with Validation
// "error.booking.period_mismatch|field=<fiscal_year or period_number>&expected=<the date's
// value>&date=<the date>" (422), the fiscal year first.

#include <cstdint>
#include <string>

#include "core/types.h"
#include "core/validation.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// Which labels a caller stated; the others are taken from the date.
struct StatedLabels {
  bool fiscal_year = true;
  bool period_number = true;
};
// For a booking the system dates itself: both labels come from its date.
inline constexpr StatedLabels kLabelsFromDate{false, false};

// Sets the labels that stated leaves out to the period of tx's date; the stated ones stay
// for require_bookable_period to judge. Reads on conn.
void fill_period_labels(storage::Connection& conn, core::Transaction& tx, StatedLabels stated);

// Refuses labels that name another period than tx's date (see above) and, with PeriodClosed,
// a booking whose date lies in a closed period or year, or that is labelled with the opening
// of a closed year. A copy of another program's books (core::Balance::as_stated) keeps the
// periods that program gave it, its dates wherever they lie, and is refused when the period it
// names or the period of its date is closed. Reads on conn.
void require_bookable_period(storage::Connection& conn, const core::Transaction& tx,
                             core::Balance balance = core::Balance::required);

// Refuses with PeriodClosed a change or deletion of the stored booking when the period it is
// labelled with, or the period of its date, is closed. Nothing when there is no such booking.
void require_stored_booking_open(storage::Connection& conn, const std::string& company_id, std::int64_t id);

}  // namespace brevanto::journal
