#pragma once
// Opening a fiscal year: its twelve monthly periods. A new company opens its first year here,
// on both roads to a company (the direct creation and an approved one).

#include <cstdint>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// The twelve monthly periods 1..12 of the year, "Periode 1" to "Periode 12", the first one
// starting in the month of setting fiscal_year_start_month (1..12; a text that is no unsigned
// number means January, values above 12 December); periods that begin in an earlier month fall
// in the next calendar year and still belong to this fiscal year. Existing periods keep their
// state. All twelve or none: inside the caller's transaction when given, else in one of its
// own. Refused (Validation) for a year whose dates the calendar cannot write; a failed insert
// throws DomainError::storage.
void create_fiscal_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, storage::DbTransaction* db = nullptr);

}  // namespace brevanto::companies
