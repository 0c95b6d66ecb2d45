#pragma once
// A company's mailbox as its settings describe it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mailbox/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

// The IMAP settings of the company, or nothing when its mailbox is not configured. Host, user
// name and password come from the company's own rows only: a company without them has no
// mailbox, so it never polls the mailbox of "default". Port (default 993) and folder ("INBOX")
// keep the fallback to "default". A value of blanks counts as configured; nothing is trimmed.
// The password is read as the sealed secret it is stored as; throws DomainError::storage when
// it cannot be opened.
std::optional<ImapConfig> read_mailbox_settings(const storage::SqliteStorage& storage, const std::string& company_id);

// An optional "+" and decimal digits up to 65535, else 993.
std::uint16_t parse_port(std::string_view text);

}  // namespace brevanto::mailbox
