#pragma once
// Reading the audit trail back: one page of a company's rows, and all of them as the CSV
// file the export route serves.

#include <string>

#include "audit/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit {

// Page 1 and 50 rows a page unless asked otherwise; pages count from 1 (page 0 reads as the
// first), and an offset beyond any table reads nothing.
AuditPage list_entries(const storage::SqliteStorage& storage, const std::string& company_id, const AuditQuery& query);

// A byte-order mark, the header line, then one ";"-separated line per row, newest first; every
// field a text cell (formats/csv/cell.h), the details always quoted.
std::string export_csv(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::audit
