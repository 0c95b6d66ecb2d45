#pragma once
// Carrying out a bulk change that the preview showed. The lines' accounts are rewritten in
// place (set-based, one statement per account), so the bookings are neither validated nor
// checked again: whoever applies needs the right to change bookings, which the route checks.
//
// All or nothing: every test (target account, VAT codes, closed periods), the changes and the
// action's own audit row run in one database transaction, so a period closed or a line booked
// meanwhile is either seen by the tests or comes after the change, and a refusal or failure
// leaves nothing behind.

#include <optional>
#include <string>

#include "bulk_edit/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bulk_edit {

// Refusals (Validation, 400): "error.bulk_edit.target_account_missing|account_id=<id>" (the
// move's account, or a VAT account of the new code, outside the chart),
// "error.bulk_edit.vat_code_missing|code=<id>", "error.bulk_edit.closed_periods_blocked" (a
// move or VAT change that would touch a line in a closed period), and the attachment checks of
// attachment.h. A failing statement throws Storage (a margin month names itself).
//
// Reply counts: a move or VAT change reports the transactions and lines it rewrote; an
// attachment the transactions it went to (both counts); a margin recomputation the months it
// rewrote as lines. The audit row ("bulk_move_account", ... on entity type "transaction", its
// id the transaction count) carries the filter as received, the counts and the user.
BulkApplyResult apply_bulk_edit(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::optional<std::string>& user_id, const BulkRequest& request);

}  // namespace brevanto::bulk_edit
