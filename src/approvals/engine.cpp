/*
 * Finds the approval rules that match a booking, opens a request for each and holds the booking if
 * one of them is hard. open_booking_approval does the database work, in the caller's transaction
 * or its own, and returns the matched rules. notify_booking_approvers later mails from that result
 * without reading the rules again. The two are separate so that the mail can wait for the caller's
 * commit; evaluate_approval_rules joins them for a booking that is already committed.
 */
#include "approvals/engine.h"

#include <algorithm>
#include <optional>

#include "approvals/notify.h"
#include "approvals/store.h"
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/error.h"

namespace brevanto::approvals {
namespace {

constexpr const char* kEngineLogTarget = "brevanto_api::approvals::engine";

// Logs the failure of a step and gives the error the caller receives.
core::DomainError step_failed(std::int64_t transaction_id, std::string_view step, const std::exception& error) {
  // The logger is fetched once, at the first failure, and kept for later ones.
  static const auto log = core::module_logger(kEngineLogTarget);
  std::string text = std::string(step) + failure_cause(error);
  log->error("approval engine error on tx {}: {}", transaction_id, text);
  return core::DomainError::storage(std::move(text));
}

std::vector<ApprovalRule> load_rules(const storage::SqliteStorage& storage, const std::string& company_id,
                                     storage::DbTransaction* db) {
  // Reads through the transaction's own connection when there is one, so the rules are seen from
  // inside that transaction and no second connection is taken.
  if (db != nullptr) return load_approval_rules(db->conn(), company_id);
  auto conn = storage.acquire();
  return load_approval_rules(*conn, company_id);
}

// Writes without committing. If a later insert or the hold fails, the rows already written stay in
// the open transaction, and its owner must abandon it.
void write_requests(storage::Connection& conn, const BookingApproval& approval,
                    const std::optional<std::string>& maker) {
  for (const ApprovalRule& rule : approval.rules) {
    try {
      insert_booking_request(conn, new_approval_id("apr_"), approval.company_id, approval.transaction_id, rule, maker);
    } catch (const std::exception& e) {
      throw step_failed(approval.transaction_id, "insert request: ", e);
    }
  }
  // Without a hard rule the requests stand beside the booking, which is not held.
  if (!approval.result.hard_locked) return;
  try {
    hold_transaction(conn, approval.company_id, approval.transaction_id);
  } catch (const std::exception& e) {
    throw step_failed(approval.transaction_id, "lock tx: ", e);
  }
}

}  // namespace

BookingApproval open_booking_approval(const storage::SqliteStorage& storage, const std::string& company_id,
                                      std::int64_t transaction_id, const core::Transaction& tx,
                                      storage::DbTransaction* db, const std::optional<std::string>& maker) {
  BookingApproval approval{{}, company_id, transaction_id, tx.journal_id, tx.description, {}};
  try {
    approval.rules = filter_matching_rules(load_rules(storage, company_id, db), tx);
  } catch (const std::exception& e) {
    throw step_failed(transaction_id, "load rules: ", e);
  }
  // Returns with count 0 and no hold, before a transaction is begun. Mailing from this result does
  // nothing, as it has no rules.
  if (approval.rules.empty()) return approval;
  approval.result.count = static_cast<std::int64_t>(approval.rules.size());
  // One hard rule is enough: one hard and two other matches give count 3 and hard_locked true.
  approval.result.hard_locked = std::any_of(approval.rules.begin(), approval.rules.end(),
                                            [](const ApprovalRule& rule) { return rule.mode == ApprovalMode::Hard; });
  if (db != nullptr) {
    write_requests(db->conn(), approval, maker);
    return approval;
  }
  // The optional lets begin() fail inside its own try block while the transaction lives on until
  // the commit below. If write_requests throws, it is destroyed uncommitted.
  std::optional<storage::DbTransaction> own;
  try {
    own.emplace(storage.begin());
  } catch (const std::exception& e) {
    throw step_failed(transaction_id, "begin tx: ", e);
  }
  // Stands outside a try block because write_requests already names and logs its failed step;
  // catching it here would log the same failure twice.
  write_requests(own->conn(), approval, maker);
  try {
    own->commit();
  } catch (const std::exception& e) {
    throw step_failed(transaction_id, "commit: ", e);
  }
  return approval;
}

void notify_booking_approvers(const storage::SqliteStorage& storage, const BookingApproval& approval) {
  const BookingMailSubject subject{approval.transaction_id, approval.journal_id, approval.description};
  for (const ApprovalRule& rule : approval.rules) {
    notify_approvers(storage, approval.company_id, rule.approver_group_id, rule.name, to_string(rule.mode), subject);
  }
}

// The order matters: the requests are committed when open_booking_approval returns, so no approver
// is mailed about a request that was not stored.
CreateResult evaluate_approval_rules(const storage::SqliteStorage& storage, const std::string& company_id,
                                     std::int64_t transaction_id, const core::Transaction& tx) {
  const BookingApproval approval = open_booking_approval(storage, company_id, transaction_id, tx);
  notify_booking_approvers(storage, approval);
  return approval.result;
}

}  // namespace brevanto::approvals
