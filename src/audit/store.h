#pragma once
// The SQL of the audit trail: writing rows and reading them back for the audit-log routes.
// Throws DomainError::storage on a database failure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audit/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit {

// The user of the session token (its row is kept under the token's SHA-256 digest); nothing
// when the session is gone or names no user.
std::optional<std::string> session_user(storage::Connection& conn, const std::string& session_id);

// The audit layer's row of a request.
void insert_request_row(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                        const std::string& action, const std::string& entity_type, const std::string& entity_id,
                        const std::string& details);
// A handler's own row, without a user.
void insert_handler_row(storage::Connection& conn, const std::string& company_id, const std::string& action,
                        const std::string& entity_type, const std::string& entity_id, const OptText& details);

// A filter that is not given passes every row; the company always filters.
struct EntryFilter {
  std::string company_id;
  OptText entity_type;
  OptText entity_id;
};

std::int64_t count_entries(storage::Connection& conn, const EntryFilter& filter);
// Newest first; rows sharing a timestamp newest insert first.
std::vector<AuditRow> page_of_entries(storage::Connection& conn, const EntryFilter& filter, std::uint64_t limit,
                                      std::uint64_t offset);
// Every row of the company, newest first, one at a time (id left 0).
void for_each_entry(const storage::SqliteStorage& storage, const std::string& company_id,
                    const std::function<void(const AuditRow&)>& on_row);

}  // namespace brevanto::audit
