#pragma once
// Rows of one company in a spread of tables, for the tests that purge a company or look for
// rows whose company is gone.

#include <cstdint>
#include <map>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// Rows of the company c in a spread of tables, with cascading children, a reference without
// cascade (a tag on a line) and a mailbox attachment, and a user "u-<c>" with access to it.
// uid is the mail's IMAP uid, unique per database.
void fill_company_rows(const storage::SqliteStorage& storage, const std::string& c, int uid);

// The company's rows in each table with a company_id column, by table.
std::map<std::string, std::int64_t> company_rows_everywhere(const storage::SqliteStorage& storage,
                                                            const std::string& company);

}  // namespace brevanto::testing
