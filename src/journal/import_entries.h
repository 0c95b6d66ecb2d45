#pragma once
// Import of prepared journal entries: every entry and line is tested first, and the accounts
// and journals of the whole batch with one query each ("account '<id>' does not exist" per
// line, "journal '<id>' does not exist" per entry after the account refusals); any refusal
// stores nothing and lists every refusal found.
// The accounts and journals are read in the database transaction that posts the batch, so one
// deleted meanwhile is refused, never booked onto. Only a clean batch is posted, entry by entry,
// each with its approval requests; an entry whose posting fails is reported, its writes taken
// back, and the others stay booked. The approvers are mailed after the commit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

struct ImportLine {
  std::string account_id;  // trimmed before any use
  std::optional<std::string> debit;   // absent counts as "0"
  std::optional<std::string> credit;  // likewise
  std::optional<std::string> description;  // blank: the entry's description
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;

  friend bool operator==(const ImportLine&, const ImportLine&) = default;
};

struct ImportEntry {
  std::optional<std::string> journal_id;  // blank: "MEMO"
  std::string date;
  std::string description;
  std::vector<ImportLine> lines;

  friend bool operator==(const ImportEntry&, const ImportEntry&) = default;
};

// One refusal; line_index is absent when it concerns the entry as a whole.
struct ImportError {
  std::size_t entry_index = 0;
  std::optional<std::size_t> line_index;
  std::string message;
};

// The test phase refused the batch: nothing was stored.
struct ImportRefused {
  std::vector<ImportError> errors;
};

// The batch was posted: the ids of the posted entries in entry order, and the entries whose
// posting failed with why.
struct ImportPosted {
  std::vector<std::int64_t> ids;
  std::vector<std::pair<std::size_t, core::DomainError>> failures;
};

// Throws Storage when the account or journal query fails; then nothing is stored. maker, the
// user who imports, is recorded on the approval requests the entries open.
std::variant<ImportRefused, ImportPosted> import_journal_entries(
    const storage::SqliteStorage& storage, const std::string& company_id, const std::vector<ImportEntry>& entries,
    const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::journal
