#pragma once
// The write steps that the ledger and relations groups share: the approval gate and the write
// replies.
//
// A write runs: company rule (body_company) and permission (require_caller_permission, both in
// api/guards.h), payload, gate, the record's own
// checks, the storage write, the reply. A change that a hard rule holds is not written; a
// gate that fails lets nothing through (its error is the answer).

#include <optional>
#include <string>
#include <string_view>

#include "api/router.h"

namespace brevanto::api::master_data {

// Asks the gate; the "pending_approval" reply when a hard rule holds the change, else nothing.
std::optional<Reply> held_by_gate(const RequestContext& ctx, const std::string& company, const std::string& entity_type,
                                  const std::string& operation, const std::optional<std::string>& entity_id,
                                  const std::string& payload_json);

}  // namespace brevanto::api::master_data
