#pragma once
// Reading the audit trail back: one page of a company's rows, and all of them as the CSV
// file the export route serves.

#include <string>
#include <string_view>

#include "audit/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit {

// Page 1 and 50 rows a page unless asked otherwise; pages count from 1 (page 0 reads as the
// first), and an offset beyond any table reads nothing.
AuditPage list_entries(const storage::SqliteStorage& storage, const std::string& company_id, const AuditQuery& query);

// A byte-order mark, the header line, then one ";"-separated line per row, newest first.
std::string export_csv(const storage::SqliteStorage& storage, const std::string& company_id);

// One field of the audit CSV: written as it is, or, when it holds ";", a double quote, CR or
// LF, between double quotes with each double quote doubled (RFC 4180), so that no stored text
// can end a field or a row early.
std::string csv_field(std::string_view text);

}  // namespace brevanto::audit
