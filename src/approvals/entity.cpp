/*
 * Decides whether a master-data change may go ahead now, and records it for its approvers. The
 * company's rules are loaded and narrowed to those that match; with none left the gate answers at
 * once and writes nothing. Otherwise the pending change and one request per rule are written in
 * one transaction, so they are committed together. Mail goes out after the commit, and a failing
 * database step leaves through the same logged DomainError.
 */
#include "approvals/entity.h"

#include <algorithm>

#include "approvals/notify.h"
#include "approvals/rules.h"
#include "approvals/store.h"
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "core/error.h"

namespace brevanto::approvals {
namespace {

constexpr const char* kEntityLogTarget = "brevanto_api::approvals::entity";

}  // namespace

EntityGateOutcome gate_entity_change(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& entity_type, const std::string& operation,
                                     const std::optional<std::string>& entity_id, const std::string& payload_json,
                                     const std::optional<std::string>& requested_by) {
  const auto failed = [&](std::string_view step, const std::exception& error) {
    static const auto log = core::module_logger(kEntityLogTarget);
    std::string text = std::string(step) + failure_cause(error);
    log->error("approval gate error on {}-{} in {}: {}", entity_type, operation, company_id, text);
    return core::DomainError::storage(std::move(text));
  };

  std::vector<ApprovalRule> rules;
  try {
    // The connection handle ends with this block, before the transaction below is opened; the
    // rules live on in their vector.
    auto conn = storage.acquire();
    rules = load_approval_rules(*conn, company_id);
  } catch (const std::exception& e) {
    throw failed("load rules: ", e);
  }
  // The pointers lead into rules, which must stay alive and unchanged until the last approver is
  // notified.
  const std::vector<const ApprovalRule*> kept = filter_entity_rules(rules, entity_type, operation);
  EntityGateOutcome outcome;
  if (kept.empty()) return outcome;
  outcome.held = std::any_of(kept.begin(), kept.end(),
                             [](const ApprovalRule* rule) { return rule->mode == ApprovalMode::Hard; });
  const std::string change_id = new_approval_id("pc_");

  std::optional<storage::DbTransaction> db;
  try {
    db.emplace(storage.begin());
  } catch (const std::exception& e) {
    throw failed("begin tx: ", e);
  }
  try {
    // With one soft and one hard rule the change is stored as "pending"; with soft rules only as
    // "applied", since the handler carries it out itself.
    insert_pending_change(db->conn(), change_id, company_id, entity_type, operation, entity_id, payload_json,
                          requested_by, outcome.held ? "pending" : "applied");
  } catch (const std::exception& e) {
    throw failed("insert pending_change: ", e);
  }
  for (const ApprovalRule* rule : kept) {
    std::string request_id = new_approval_id("apr_");
    try {
      insert_change_request(db->conn(), request_id, company_id, *rule, change_id, requested_by);
    } catch (const std::exception& e) {
      throw failed("insert request: ", e);
    }
    outcome.request_ids.push_back(std::move(request_id));
  }
  try {
    db->commit();
  } catch (const std::exception& e) {
    throw failed("commit: ", e);
  }
  // Left empty under soft rules, although a pending_changes row exists then too.
  if (outcome.held) outcome.pending_change_id = change_id;

  const EntityMailSubject subject{entity_type, operation, entity_id};
  for (const ApprovalRule* rule : kept) {
    notify_approvers(storage, company_id, rule->approver_group_id, rule->name, to_string(rule->mode), subject);
  }
  return outcome;
}

}  // namespace brevanto::approvals
