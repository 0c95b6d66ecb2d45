#pragma once
// Changing a booking: the whole booking as sent replaces the stored one (its reversal link
// stays), its anomaly dismissals are forgotten, and the approval rules are evaluated again:
// every pending request is cancelled, the rules that match now open new ones, and the booking
// is held (is_posted 0) exactly when one of them is hard. The change and the new approval
// state are one database transaction, so a changed booking is never live without the
// approval it now needs; the approvers are mailed after the commit.

#include <optional>
#include <string>

#include "approvals/engine.h"
#include "core/types.h"
#include "journal/period_rule.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// Replaces the booking with tx's company and id after the conversion to the base currency;
// the labels that stated leaves out are taken from the date (period_rule.h), and maker, the
// user who changes it, is recorded on the approval requests it opens.
// Throws what the conversion, JournalService's change rules (Validation, NotBalanced,
// PeriodClosed) or the approval gate throws; then nothing is changed. Returns what the gate
// opened.
approvals::CreateResult change(const storage::SqliteStorage& storage, core::Transaction tx, StatedLabels stated = {},
                               const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::journal
