#pragma once
// Confirming an integration draft: its proposed booking (a SuggestedBooking in
// suggested_lines_json) becomes a transaction in the company's books, through the one
// booking road (the posting and its approval gate), and the draft is marked as booked.
//
// A draft is booked at most once. The claim of the draft (its status change from
// "pending_review", conditional on that status) is part of the posting's database
// transaction, so of two confirmations that race only one books, and a failed claim never
// leaves a transaction beside a draft that is still bookable:
//
//   BEGIN IMMEDIATE
//     a line that settles a matched booking takes its debtor line's invoice_ref and relation
//     post the transaction; open its approval requests (a hard rule holds it unposted)
//     UPDATE integration_events SET match_status = 'confirmed', transaction_id = <id>
//       WHERE id = <draft> AND company_id = <company> AND match_status = 'pending_review'
//     exactly one row changed, else roll back
//     a payout's staged bank line: UPDATE bank_staging_lines SET status = 'booked',
//       booked_transaction_id = <id> WHERE id = <line> AND status = 'unbooked'
//     exactly one row changed, else roll back
//   COMMIT
//   mail the approvers
//
// So a payout's money is booked once, from the draft or from the bank inbox, whichever
// comes first, and a paid invoice leaves the open items.
//
// Errors are IntegrationError (the drafts routes answer them through
// integration_error_to_api; the sync run's auto-confirm logs them):
//   NotFound      the draft id, when the company has no such draft
//   Config        "draft not in pending_review state", "bank line already booked or dismissed",
//                 "no valid booking suggestion",
//                 "suggestion has unresolved issues: <keys>", "no journal configured",
//                 "invalid date <text>", "zero-amount line" (and the other refused lines),
//                 the posting's validation text, "period closed", "transaction not balanced"
//   Storage       a database failure, any other posting failure, a failing approval gate
// Nothing is stored on any error.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::integration_runs {

struct ConfirmedDraft {
  std::string draft_id;
  std::int64_t transaction_id = 0;
};

// journal_id: the journal to book in, taken as given; without one the draft's integration's
// sync_journal_id. auto_confirm marks the draft "auto_booked" instead of "confirmed". maker, the
// user who confirms (none for the sync's own), is recorded on the approval requests it opens.
ConfirmedDraft confirm_integration_event(const storage::SqliteStorage& storage, const std::string& draft_id,
                                         const std::string& company_id,
                                         const std::optional<std::string>& journal_id, bool auto_confirm,
                                         const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::integration_runs
