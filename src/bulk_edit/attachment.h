#pragma once
// One document attached to every selected booking: the checks of what the client sent, and
// the stored rows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bulk_edit/model.h"
#include "bulk_edit/selection.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bulk_edit {

inline constexpr std::size_t kMaxAttachmentBytes = 26'214'400;  // 25 MiB, decoded

// What is stored: the cleaned file name, the declared type and the decoded bytes.
struct Attachment {
  std::string filename;
  std::string mime_type;
  std::string bytes;
};

// Checks and decodes, before any database work. Validation refusals, in this order:
// "error.bulk_edit.attachment_too_large" when the Base64 text is too long for 25 MiB (judged
// from its length, before decoding), "error.bulk_edit.bad_base64|reason=<the decoder's
// reason>", "error.bulk_edit.empty_attachment", and "error.bulk_edit.invalid_mime_type" when
// the type is no "type/subtype" of token characters. The file name is cleaned as every stored
// name is (it later reaches download headers and archive entries).
Attachment read_attachment(const AddAttachment& action);

// The transactions the filter selects (with its account_id: those with a line on it), in the
// order the database gives them.
std::vector<std::int64_t> selected_transactions(storage::Connection& conn, const std::string& company_id,
                                                const BulkFilter& filter);

// One document row per transaction, each with the full content, uploaded at one moment by the
// user (or nobody). Runs inside the caller's transaction.
void store_attachment(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::vector<std::int64_t>& transactions, Attachment attachment,
                      const std::optional<std::string>& user_id);

}  // namespace brevanto::bulk_edit
