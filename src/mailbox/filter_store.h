#pragma once
// The company's mailbox filters (table mailbox_filters) and the filter set a poll judges by.

#include <cstdint>
#include <string>
#include <vector>

#include "mailbox/model.h"
#include "mailbox/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

// Every filter of the company, disabled ones too, by sort_order then id. Throws
// DomainError::storage "filters list: ...".
std::vector<MailboxFilterRow> list_mailbox_filters(const storage::SqliteStorage& storage, const std::string& company_id);

// The new filter's id. Throws Validation "error.invalid_attachment_req" for a require_attachment
// other than "any", "yes" or "no" (nothing written), DomainError::storage "filter create: ..."
// (a company that does not exist included).
std::int64_t create_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const FilterBody& body);
// Replaces every field of the company's filter id. Throws as create ("filter update: ..."),
// and NotFound "MailboxFilter" when the company has no such filter.
void update_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                           const FilterBody& body);
// Throws DomainError::storage "filter delete: ...", and NotFound "MailboxFilter" when the
// company has no such filter.
void delete_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

// The mode (mailbox_filter_mode exactly "whitelist", with the fallback to "default") and the
// enabled filters. Never throws: rows that cannot be read are logged and leave no filters.
MailboxFilterSet load_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::mailbox
