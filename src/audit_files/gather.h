#pragma once
// The content of a company's XAF 3.2 file for one fiscal year, read from storage: the one road
// to an audit file for the export download and every other feature that needs the file.

#include <cstdint>
#include <string>

#include "audit_files/writer.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit_files {

// Relations, ledger accounts, VAT codes, the year's periods and every journal with its posted
// transactions of the year (newest number first; journals without any are left out), each
// list read in full. Throws the storage reads' DomainError, or Validation
// "error.invalid_date|year=..&month=..&day=.." for a year whose first or last day the calendar
// lacks. A company without a row is named by its id.
XafExport gather_xaf_export(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int32_t year);

}  // namespace brevanto::audit_files
