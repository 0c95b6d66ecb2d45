#pragma once
// The master-data change gate, asked by the handlers that create, change or delete ledger
// accounts, relations and journals, or create and change companies (under the rules of
// company "default"), before they act. When enabled entity-change rules match, the change
// is recorded as a pending change with one request per rule and each rule's approvers are
// mailed. Under a hard rule the change is held: the handler does not carry it out and
// answers PendingApproval (approvals/wire.h); it is carried out when its last request is approved.
// Under soft rules only, the handler carries it out at once; the requests ask for a review.
//
//   const EntityGateOutcome gate = gate_entity_change(storage, company_id, "relation", "update",
//                                                     relation.id, json::to_json(relation), std::nullopt);
//   if (gate.held) return json_reply(PendingApproval{*gate.pending_change_id});
//   relations::update_relation(storage, relation);
//
// A gate that fails lets nothing through: it throws DomainError::storage with the failed
// step ("load rules: ", "begin tx: ", "insert pending_change: ", "insert request: ",
// "commit: " and the database's message), logged at error level, and the handler answers
// that error without making the change.

#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

struct EntityGateOutcome {
  bool held = false;                             // a hard rule matched
  std::optional<std::string> pending_change_id;  // set when held
  std::vector<std::string> request_ids;          // one per matching rule; none when no rule matched
};

// payload_json is stored unchanged; the apply step reads it back when the change is approved.
EntityGateOutcome gate_entity_change(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& entity_type, const std::string& operation,
                                     const std::optional<std::string>& entity_id, const std::string& payload_json,
                                     const std::optional<std::string>& requested_by);

// The answer of a held change: {"status":"pending_approval","pending_change_id":"pc_..."}.
struct PendingApproval {
  std::string pending_change_id;
};

}  // namespace brevanto::approvals
