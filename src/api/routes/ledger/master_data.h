#pragma once
// The write steps that the ledger and relations groups share: the permission check of a
// master-data write, the approval gate, and the write replies.
//
// A write runs: company rule (body_company) and permission, payload, gate, the record's own
// checks, the storage write, the reply. A change that a hard rule holds is not written; a
// gate that fails lets nothing through (its error is the answer).

#include <optional>
#include <string>
#include <string_view>

#include "api/router.h"

namespace brevanto::api::master_data {

// The caller must hold the key in the company: a session user by their groups, a request made
// with an API key by the groups of the key's user. Single-user mode passes. Throws Validation
// "error.unauthorized" / "error.permission_denied".
void require_manage(const RequestContext& ctx, const std::string& company, std::string_view key);

// Asks the gate; the "pending_approval" reply when a hard rule holds the change, else nothing.
std::optional<Reply> held_by_gate(const RequestContext& ctx, const std::string& company, const std::string& entity_type,
                                  const std::string& operation, const std::optional<std::string>& entity_id,
                                  const std::string& payload_json);

// {"status":"created","id":<id>}
Reply created(const std::string& id);
// {"status":<status>}, for "updated" and "deleted".
Reply done(std::string_view status);

}  // namespace brevanto::api::master_data
