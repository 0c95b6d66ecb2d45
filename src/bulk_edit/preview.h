#pragma once
// The preview of a bulk change: what apply would touch, changing nothing.

#include <cstdint>
#include <string>

#include "bulk_edit/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bulk_edit {

inline constexpr std::int64_t kPreviewSampleLines = 50;

// The counts, up to 50 sample lines and the action's warning key. Lines in closed periods are
// counted, not refused. A VAT-code change shows the lines of every account it moves (to-pay
// and to-claim, the pairs that apply would use), so it looks up both codes (Validation
// "error.bulk_edit.vat_code_missing|code=<id>"). A margin recomputation counts the goods in
// its bounds as transactions and has no lines, sample or warning. Throws Storage when a
// statement fails.
BulkPreview preview_bulk_edit(const storage::SqliteStorage& storage, const std::string& company_id,
                              const BulkRequest& request);

}  // namespace brevanto::bulk_edit
