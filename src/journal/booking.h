#pragma once
// Booking a transaction, the one road for everything that books: the conversion to the base
// currency, the duplicate search (unless forced), then the posting with its approval gate in
// one database transaction (a booking is never live without the approval a hard rule
// demands), then the booking checks and the approvers' mail.
//
//   tx.company_id = <the company the caller may book in>;
//   const BookOutcome outcome = book(storage, tx, /*force=*/false);
//   if (const auto* booked = std::get_if<Booked>(&outcome)) ... booked->id ...
//
// The database transaction's connection goes back to the pool at the commit, before the
// checks and the mail take theirs, so a booking never holds two connections at once.
// Changing a booking goes through change.h, taking it out of the books through reversal.h.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "approvals/engine.h"
#include "checks/check.h"
#include "core/types.h"
#include "core/validation.h"
#include "journal/duplicates.h"
#include "journal/period_rule.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// The booking is stored under id; warnings are the booking checks' findings.
struct Booked {
  std::int64_t id = 0;
  std::vector<checks::Warning> warnings;
  approvals::CreateResult approval;
};

// Nothing was stored: the booking looks like the earlier ones listed.
struct DuplicateWarning {
  std::vector<DuplicateCandidate> candidates;
};

using BookOutcome = std::variant<Booked, DuplicateWarning>;

// Books tx in tx.company_id (tx.id is not used). force skips the duplicate search. The labels
// that stated leaves out are taken from the date (period_rule.h). maker, the user who books,
// is recorded on the approval requests the booking opens (approvals/engine.h).
// Throws what the conversion, the posting (Validation, NotBalanced, PeriodClosed, Storage)
// or the approval gate throws; then nothing of the booking is stored.
BookOutcome book(const storage::SqliteStorage& storage, core::Transaction tx, bool force, StatedLabels stated = {},
                 const std::optional<std::string>& maker = std::nullopt);

// The posting of tx and its approval requests inside the caller's transaction; sets tx.id to
// the new number and leaves tx as it was stored (core::in_book_decimals). Sends no mail: the
// caller mails the approvers after its commit. balance: see core::Balance; maker: as for book.
approvals::BookingApproval post_with_approval(const storage::SqliteStorage& storage, core::Transaction& tx,
                                              storage::DbTransaction& db,
                                              core::Balance balance = core::Balance::required,
                                              const std::optional<std::string>& maker = std::nullopt);

// Posts a booking that the system dated itself (batch rows, imported entries): its period is
// the fiscal period that holds its date, its approval requests are opened in the same database
// transaction, and the approvers are mailed after the commit. No conversion, duplicate search
// or booking checks. Returns the new id; throws what post_with_approval throws, and then
// nothing of the booking is stored.
std::int64_t post_dated_booking(const storage::SqliteStorage& storage, core::Transaction& tx,
                                const std::optional<std::string>& maker = std::nullopt);
// The same inside the caller's transaction, which mails the approvers after its commit.
approvals::BookingApproval post_dated_booking(const storage::SqliteStorage& storage, core::Transaction& tx,
                                              storage::DbTransaction& db,
                                              const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::journal
