#pragma once
// A fiscal year's periods: opening the twelve monthly periods, completing them for the year's
// close, and the one rule that says whether a period or a whole year is closed. A new company
// opens its first year here, on both roads to a company (the direct creation and an approved
// one).
//
// The fiscal_periods rows are the one record of what is closed. A year is closed when its twelve
// monthly periods are closed and none of its rows is open: the year close makes every row 0..12
// and closes them all, and the year-end status reads a year with this same rule. A period is
// closed when its own row is, or its year is: once a year is closed, every period number of it
// refuses bookings, period 0 included, whichever road books.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// A fiscal period by its year and number.
struct PeriodKey {
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;

  friend bool operator==(const PeriodKey&, const PeriodKey&) = default;
};

// The twelve monthly periods 1..12 of the year, "Periode 1" to "Periode 12", the first one
// starting in the month of setting fiscal_year_start_month (1..12; a text that is no unsigned
// number means January, values above 12 December); periods that begin in an earlier month fall
// in the next calendar year and still belong to this fiscal year. Existing periods keep their
// state. All twelve or none: inside the caller's transaction when given, else in one of its
// own. Refused (Validation) for a year whose dates the calendar cannot write; a failed insert
// throws DomainError::storage.
void create_fiscal_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, storage::DbTransaction* db = nullptr);

// Every period the year's close closes: the monthly periods where missing (as
// create_fiscal_periods makes them) and period 0, "Periode 0", which holds the year's opening
// entries and is dated on the first day of period 1. Existing rows keep their state. Inside
// the caller's transaction; throws as create_fiscal_periods.
void complete_fiscal_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::int32_t fiscal_year, storage::DbTransaction& db);

// The period of a date: the company's fiscal period whose dates hold it. Period 0 shares the
// first day of period 1 and is never the period of a date, so that day belongs to period 1.
// Nothing when no period row holds the date.
std::optional<PeriodKey> find_period_of_date(storage::Connection& conn, const std::string& company_id,
                                             core::Date date);
// The same, and where no period row holds the date (a company without periods, a year not
// opened yet) the calendar year and month.
PeriodKey period_of_date(storage::Connection& conn, const std::string& company_id, core::Date date);

// Whether the year is closed (see above).
bool year_closed(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year);
// Whether bookings in the period are refused: its row is closed, or its year is. A period
// without a row in an open year is open.
bool period_closed(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                   std::uint8_t period_number);
// Throws DomainError::period_closed(fiscal_year, period_number) when period_closed.
void refuse_closed_period(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                          std::uint8_t period_number);
// The same for a stored booking, which stays where it is while the period it is labelled with,
// or the period of its date (when its date reads), is closed.
void refuse_closed_booking(storage::Connection& conn, const std::string& company_id, PeriodKey labels,
                           const std::optional<core::Date>& date);
// The same rule as an SQL condition over three expressions of a statement (columns or
// parameters, never outside input), for statements that judge many bookings at once.
std::string period_closed_condition(std::string_view company_id, std::string_view fiscal_year,
                                    std::string_view period_number);

}  // namespace brevanto::companies
