/*
 * Carries out one bulk action on a company's bookings: apply_bulk_edit picks the handler from the
 * variant in the request, writes an audit row from the handler's result and commits last. Account
 * moves and VAT changes test the target accounts first, then the closed periods, and only then
 * rewrite lines. Attachments and margin recomputations are handed to their own modules. The
 * handlers share the connection of the one open transaction, and a throw from any of them skips
 * both the audit row and the commit.
 */
#include "bulk_edit/apply.h"

#include "audit/writer.h"
#include "bulk_edit/attachment.h"
#include "bulk_edit/margin.h"
#include "bulk_edit/selection.h"
#include "bulk_edit/wire.h"
#include "core/error.h"

namespace brevanto::bulk_edit {
namespace {

constexpr std::string_view kAccountExists = "SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

// Ends inside the open subquery on purpose: move_lines appends the filter's conditions there and
// then closes the bracket. The company is tested on the lines and on the transactions, so it is
// bound twice.
constexpr std::string_view kMoveLines =
    "UPDATE transaction_lines SET account_id = ? WHERE company_id = ? AND transaction_id IN"
    " (SELECT t.id FROM transactions t WHERE t.company_id = ?";

// In the order of BulkAction's variants.
constexpr std::string_view kAuditActions[] = {"bulk_move_account", "bulk_change_vat_code", "bulk_add_attachment",
                                              "bulk_recompute_margin"};

// Rewrites to `to` the lines of the filter's transactions (only those on `from` when given);
// the number of lines.
std::int64_t move_lines(storage::Connection& conn, const std::string& company_id, const BulkFilter& filter,
                        const OptText& from, const std::string& to) {
  std::string sql(kMoveLines);
  // Values are bound by position, so they must be pushed in the order in which their question
  // marks appear: new account, company twice, the filter's values, and last the old account.
  std::vector<std::string> values{to, company_id, company_id};
  append_bulk_filter_conditions(sql, values, filter);
  sql += ")";
  // Stands outside the subquery, so it limits which lines are rewritten and not which transactions
  // are selected. Without it every line of the selected transactions ends up on the new account.
  if (from) {
    sql += " AND account_id = ?";
    values.push_back(*from);
  }
  prepare_bound(conn, sql, values).run();
  // Counts the rows of the statement just run, so no other write may come in between. Lines that
  // were already on the target account count as well.
  return conn.changes();
}

// The lines that a move or VAT change would rewrite, refused as a whole when one of them lies
// in a closed period; the transactions they belong to.
std::int64_t guard_open_periods(storage::Connection& conn, const std::string& company_id,
                                const LineSelection& selection) {
  const BulkSelectionSummary counts = count_bulk_selection(conn, company_id, selection);
  if (counts.closed_count > 0) throw core::DomainError::validation("error.bulk_edit.closed_periods_blocked");
  return counts.tx_count;
}

// Lines only ever move onto an account of the company's chart.
void require_target_account(storage::Connection& conn, const std::string& company_id, const std::string& account_id) {
  storage::Statement exists = conn.prepare(kAccountExists);
  exists.bind_all(company_id, account_id);
  // No row means that the account is not in this company's chart, even if another company uses the
  // same id.
  if (!exists.step()) {
    throw core::DomainError::validation("error.bulk_edit.target_account_missing|account_id=" + account_id);
  }
}

BulkApplyResult move_account(storage::Connection& conn, const std::string& company_id, const BulkFilter& filter,
                             const MoveAccount& move) {
  require_target_account(conn, company_id, move.new_account_id);
  // The selection is counted before the rewrite, because the UPDATE changes the very column by
  // which a selection by account finds its lines.
  BulkApplyResult result{"applied", guard_open_periods(conn, company_id, lines_of(filter)), 0, std::nullopt};
  // The filter's account becomes the old account. With a filter on 4000, only the lines on 4000
  // move and the other lines of the same bookings stay where they are.
  result.affected_lines = move_lines(conn, company_id, filter, filter.account_id, move.new_account_id);
  return result;
}

BulkApplyResult change_vat_code(storage::Connection& conn, const std::string& company_id, const BulkFilter& filter,
                                const ChangeVatCode& change) {
  const std::vector<AccountMove> moves = vat_code_moves(conn, company_id, change);
  // Every target is tested before the first line is rewritten, so a missing account is reported
  // before the closed periods are looked at.
  for (const AccountMove& move : moves) require_target_account(conn, company_id, move.to);
  BulkApplyResult result{"applied", guard_open_periods(conn, company_id, {filter, moved_accounts(moves)}), 0,
                         "BTW-rekening-regels gewijzigd van " + change.from_vat_code_id + " \u2192 " +
                             change.to_vat_code_id};
  // Each move names its own old account, so the filter's account_id is not what picks the lines
  // here. The line counts add up: moves of 3 and 5 lines give 8.
  for (const AccountMove& move : moves) {
    result.affected_lines += move_lines(conn, company_id, filter, move.from, move.to);
  }
  return result;
}

// The documents go in through the storage handle, which hands out conn's transaction.
BulkApplyResult add_attachment(const storage::SqliteStorage& storage, storage::Connection& conn,
                               const std::string& company_id, const BulkFilter& filter, Attachment attachment,
                               const OptText& user_id) {
  const std::vector<std::int64_t> ids = selected_transactions(conn, company_id, filter);
  // An empty selection is a result and not a refusal: the caller still writes the audit row, with
  // a count of 0, and commits.
  if (ids.empty()) return {"no_match", 0, 0, std::nullopt};
  const auto count = static_cast<std::int64_t>(ids.size());
  // Built before the attachment is moved away in the call below, since it needs the file name.
  std::string note = "Bijlage '" + attachment.filename + "' gekoppeld aan " + std::to_string(count) + " boekingen";
  store_attachment(storage, company_id, ids, std::move(attachment), user_id);
  return {"applied", count, count, std::move(note)};
}

BulkApplyResult recompute_margin(storage::Connection& conn, const std::string& company_id, const BulkFilter& filter) {
  const std::int64_t months = recompute_margin_months(conn, company_id, filter);
  // The transaction count stays 0, so the audit row of this action has the entity id "0".
  return {"applied", 0, months, std::to_string(months) + " margin-periode(s) herberekend"};
}

}  // namespace

BulkApplyResult apply_bulk_edit(const storage::SqliteStorage& storage, const std::string& company_id,
                                const OptText& user_id, const BulkRequest& request) {
  // The handlers work with this filter, while the audit details further down get request.filter as
  // it came in.
  const BulkFilter filter = request_filter(request);
  // The document is checked and decoded before the database is touched.
  std::optional<Attachment> attachment;
  if (const auto* add = std::get_if<AddAttachment>(&request.action)) attachment = read_attachment(*add);

  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  BulkApplyResult result;
  if (const auto* move = std::get_if<MoveAccount>(&request.action)) {
    result = move_account(conn, company_id, filter, *move);
  } else if (const auto* change = std::get_if<ChangeVatCode>(&request.action)) {
    result = change_vat_code(conn, company_id, filter, *change);
  } else if (attachment) {
    // attachment is set exactly when the action is AddAttachment, which leaves the last branch to
    // the margin recomputation. A new variant would fall into that branch too, so it needs a test
    // of its own here and an entry in kAuditActions.
    result = add_attachment(storage, conn, company_id, filter, std::move(*attachment), user_id);
  } else {
    result = recompute_margin(conn, company_id, filter);
  }
  // The variant's index picks the text, so ChangeVatCode at index 1 gives "bulk_change_vat_code".
  const std::string_view action = kAuditActions[request.action.index()];
  audit::insert_audit_log(storage, company_id, std::string(action), "transaction",
                          std::to_string(result.affected_transactions),
                          bulk_audit_details(action, request.filter, result, user_id));
  // Comes after the audit row, so that a change is not kept without its record.
  db.commit();
  return result;
}

}  // namespace brevanto::bulk_edit
