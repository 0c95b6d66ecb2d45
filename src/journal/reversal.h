#pragma once
// Taking a booking out of the books: deleting it for good (never in a closed period), or
// booking its reversal dated today, in the company's period of that date, which repeats its
// lines with the sides swapped and names it in reverses_id. Only this road sets reverses_id.
//
// A booking can be reversed once: the checks and the posting share the write lock, so two
// requests cannot both find the booking unreversed, and the unique index on (company_id,
// reverses_id) refuses a second reversal from any road. A reversal cannot be reversed, and
// neither can a booking that a hard approval rule holds unposted (its reversal would take out
// of the books what never entered them).

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

struct Reversal {
  std::int64_t original_id = 0;
  std::int64_t reversal_id = 0;
  core::Date date;          // today (UTC)
  std::string description;  // the reason, else "Storno van boeking #<id>"
};

// Deletes the booking under JournalService's closed-period rule; a number that does not
// exist is deleted without complaint.
void delete_booking(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

// Books the reversal of booking id, with its approval gate in the same database transaction
// as the checks and the posting, then mails the approvers. Refused with NotFound
// ("Transaction"), or Validation "error.cannot_reverse_reversal", "error.cannot_reverse_unposted"
// or "error.already_reversed"; a blank reason counts as none. maker, the user who reverses, is
// recorded on the approval requests the reversal opens.
Reversal reverse(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                 const std::optional<std::string>& reason, const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::journal
