/*
 * Checks and decodes an uploaded file, finds the bookings a filter selects and stores one document
 * row for each of them. read_attachment needs no database, so bad input can be refused before a
 * transaction is opened. Its result then goes to store_attachment together with the ids from
 * selected_transactions.
 */
#include "bulk_edit/attachment.h"

#include <string_view>

#include "core/base64.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/uuid.h"
#include "documents/file_type.h"
#include "documents/store.h"

namespace brevanto::bulk_edit {
namespace {

// The join yields a booking once per line and DISTINCT folds these into one, so a booking with
// three lines gets one document. A transaction without lines is not selected.
constexpr std::string_view kSelectedTransactions =
    "SELECT DISTINCT t.id FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id"
    " AND tl.transaction_id = t.id WHERE t.company_id = ?";

// The bytes a Base64 text of this length holds (its padding aside).
std::size_t decoded_size(std::string_view text) {
  std::size_t symbols = text.size();
  // Base64 ends in at most two padding signs, so further ones are left in the count.
  for (int i = 0; i < 2 && symbols > 0 && text[symbols - 1] == '='; ++i) --symbols;
  // Four symbols carry three bytes. A rest of three gives 9 / 4 = 2 and a rest of two gives 6 / 4
  // = 1, so "QUI=" counts as 2 bytes and "QQ==" as 1.
  return symbols / 4 * 3 + (symbols % 4) * 3 / 4;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// "type/subtype", nothing around or after it.
bool is_media_type(std::string_view text) {
  const std::size_t slash = text.find('/');
  // Only the first slash splits the text. "image/png/x" fails because a slash is no token
  // character, and "text/plain; charset=utf-8" fails on the semicolon and the space.
  return slash != std::string_view::npos && is_token(text.substr(0, slash)) && is_token(text.substr(slash + 1));
}

}  // namespace

Attachment read_attachment(const AddAttachment& action) {
  // Judged before decoding, so an oversized text costs no second copy.
  if (decoded_size(action.data_base64) > kMaxAttachmentBytes) {
    throw core::DomainError::validation("error.bulk_edit.attachment_too_large");
  }
  core::Base64Fault fault;
  std::optional<std::string> bytes = core::base64_decode(action.data_base64, &fault);
  if (!bytes) {
    throw core::DomainError::validation("error.bulk_edit.bad_base64|reason=" + core::base64_fault_text(fault));
  }
  if (bytes->empty()) throw core::DomainError::validation("error.bulk_edit.empty_attachment");
  if (!is_media_type(action.mime_type)) throw core::DomainError::validation("error.bulk_edit.invalid_mime_type");
  return {documents::sanitize_filename(action.filename), action.mime_type, std::move(*bytes)};
}

std::vector<std::int64_t> selected_transactions(storage::Connection& conn, const std::string& company_id,
                                                const BulkFilter& filter) {
  std::string sql(kSelectedTransactions);
  std::vector<std::string> values{company_id};
  append_bulk_filter_conditions(sql, values, filter);
  if (filter.account_id) {
    // The condition sits on the joined line, so one line on the account is enough to select the
    // booking.
    sql += " AND tl.account_id = ?";
    values.push_back(*filter.account_id);
  }
  storage::Statement st = prepare_bound(conn, sql, values);
  std::vector<std::int64_t> ids;
  while (st.step()) ids.push_back(st.row().integer_at(0));
  return ids;
}

void store_attachment(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::vector<std::int64_t>& transactions, Attachment attachment,
                      const std::optional<std::string>& user_id) {
  documents::NewDocument row;
  row.company_id = company_id;
  row.filename = std::move(attachment.filename);
  row.mime_type = std::move(attachment.mime_type);
  // Must be read before the next statement moves the bytes out.
  row.size_bytes = static_cast<std::int64_t>(attachment.bytes.size());
  row.data = std::move(attachment.bytes);  // bound to every row, never copied again
  row.uploaded_by = user_id;
  row.uploaded_at = core::format_sqlite_timestamp(core::now());
  // One row object serves all bookings, and only its id and transaction change from round to
  // round.
  for (const std::int64_t id : transactions) {
    row.id = "doc-" + core::new_uuid();
    row.transaction_id = id;
    documents::insert_document(storage, row);
  }
}

}  // namespace brevanto::bulk_edit
