/*
 * Asks the approval gate about a master-data change and turns its outcome into either a ready
 * reply or leave to go on.
 */
#include "api/routes/ledger/master_data.h"

#include "api/app_state.h"
#include "api/guards.h"
#include "api/replies.h"
#include "approvals/wire.h"

namespace brevanto::api::master_data {

std::optional<Reply> held_by_gate(const RequestContext& ctx, const std::string& company, const std::string& entity_type,
                                  const std::string& operation, const std::optional<std::string>& entity_id,
                                  const std::string& payload_json) {
  const approvals::EntityGateOutcome gate =
      approvals::gate_entity_change(ctx.app().storage, company, entity_type, operation, entity_id, payload_json,
                                    caller_user(ctx));
  if (!gate.held) return std::nullopt;
  // The id is dereferenced unchecked, so the gate must set it whenever it reports held. Callers
  // return this reply at once and skip their write.
  return json_reply(approvals::PendingApproval{*gate.pending_change_id});
}

}  // namespace brevanto::api::master_data
