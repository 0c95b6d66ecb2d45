/*
 * Maps each kind of action to a selection of lines and a warning key, then has the counts and the
 * sample read over one pooled connection. A margin recomputation leaves early because it counts
 * goods instead of booked lines.
 */
#include "bulk_edit/preview.h"

#include "bulk_edit/margin.h"
#include "bulk_edit/selection.h"

namespace brevanto::bulk_edit {

BulkPreview preview_bulk_edit(const storage::SqliteStorage& storage, const std::string& company_id,
                              const BulkRequest& request) {
  const BulkFilter filter = request_filter(request);
  storage::PooledConnection conn = storage.acquire();
  BulkPreview preview;
  if (std::holds_alternative<RecomputeMargin>(request.action)) {
    preview.selection.tx_count = count_margin_goods(*conn, company_id, filter);
    return preview;
  }
  LineSelection selection = lines_of(filter);
  if (const auto* change = std::get_if<ChangeVatCode>(&request.action)) {
    // Replaces the account list that lines_of took from the filter. If neither pair is complete
    // the list is empty, and the summary stays at zero.
    selection.accounts = moved_accounts(vat_code_moves(*conn, company_id, *change));
    preview.warnings = {"warning.bulk_edit.vat_no_rate_change"};
  } else if (std::holds_alternative<MoveAccount>(request.action)) {
    preview.warnings = {"warning.bulk_edit.move_account_balance_shift"};
  } else {
    preview.warnings = {"warning.bulk_edit.attachment_per_transaction"};
  }
  preview.selection = summarize_bulk_selection(*conn, company_id, selection, kPreviewSampleLines);
  return preview;
}

}  // namespace brevanto::bulk_edit
