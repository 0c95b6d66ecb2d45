/*
 * Holds a booking's period labels against the fiscal period of its date and refuses closed
 * periods. Where a caller left labels out, fill_period_labels must run before
 * require_bookable_period, which judges whatever labels it finds. Both get the date's period from
 * companies::period_of_date on the caller's connection. A booking already stored is tested from
 * its stored labels and date instead.
 */
#include "journal/period_rule.h"

#include "companies/fiscal_year.h"
#include "core/error.h"
#include "journal/store.h"

namespace brevanto::journal {
namespace {

[[noreturn]] void mismatch(std::string_view field, std::int64_t expected, core::Date date) {
  throw core::DomainError::validation("error.booking.period_mismatch|field=" + std::string(field) +
                                      "&expected=" + std::to_string(expected) + "&date=" + date.to_string());
}

}  // namespace

void fill_period_labels(storage::Connection& conn, core::Transaction& tx, StatedLabels stated) {
  if (stated.fiscal_year && stated.period_number) return;
  const PeriodKey own = companies::period_of_date(conn, tx.company_id, tx.date);
  if (!stated.fiscal_year) tx.fiscal_year = own.fiscal_year;
  if (!stated.period_number) tx.period_number = own.period_number;
}

void require_bookable_period(storage::Connection& conn, const core::Transaction& tx, core::Balance balance) {
  const PeriodKey own = companies::period_of_date(conn, tx.company_id, tx.date);
  // Labels are not compared with the date here, so the named period and the date's period may
  // differ and both are tested.
  if (balance == core::Balance::as_stated) {
    companies::refuse_closed_period(conn, tx.company_id, tx.fiscal_year, tx.period_number);
    companies::refuse_closed_period(conn, tx.company_id, own.fiscal_year, own.period_number);
    return;
  }
  if (tx.fiscal_year != own.fiscal_year) mismatch("fiscal_year", own.fiscal_year, tx.date);
  // The year already matches here. For a date in period 3 of 2024, the labels 3 and 0 pass, while
  // 4 is refused with expected=3.
  if (tx.period_number != own.period_number && tx.period_number != 0) {
    mismatch("period_number", own.period_number, tx.date);
  }
  // The opening first, so a booking labelled with it is refused naming it.
  if (tx.period_number == 0) companies::refuse_closed_period(conn, tx.company_id, own.fiscal_year, 0);
  companies::refuse_closed_period(conn, tx.company_id, own.fiscal_year, own.period_number);
}

void require_stored_booking_open(storage::Connection& conn, const std::string& company_id, std::int64_t id) {
  if (const std::optional<StoredPeriod> stored = stored_period(conn, company_id, id)) {
    companies::refuse_closed_booking(conn, company_id, stored->labels, stored->date);
  }
}

}  // namespace brevanto::journal
