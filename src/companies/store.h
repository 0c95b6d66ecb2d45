#pragma once
// The company rows: creating the installation's own companies, removing a company with
// everything it owns, and reading a company's name.

#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// Creates the company row when missing; never changes an existing row.
void ensure_company(const storage::SqliteStorage& storage, const std::string& id, const std::string& name);

// Removes a company and every row that belongs to it, all or nothing: the rows of every table
// with a company_id (tables added later too) and the mailbox attachments of its messages.
// An unknown company changes nothing.
void purge_company(const storage::SqliteStorage& storage, const std::string& company_id);

// The company's name; nothing when it has no row.
std::optional<std::string> company_name(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::companies
