// The journals of a company. Every write needs "journal.manage" in the request's company;
// only a creation passes the approval gate for master-data changes, and a journal that
// bookings use cannot be deleted.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "approvals/wire.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kManageJournals = "journal.manage";

// The body's journal in the request's company, whatever company the body names, once the
// caller is known to hold the key there.
core::Journal permitted_journal(const RequestContext& ctx) {
  auto journal = json_body<core::Journal>(ctx);
  journal.company_id = ctx.company;
  require_permission(ctx.app(), ctx.request.headers, journal.company_id, kManageJournals);
  return journal;
}

}  // namespace

Reply journal_list(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(ledger::list_journals(ctx.app().storage, ctx.company));
}

Reply journal_create(RequestContext& ctx) {
  const core::Journal record = permitted_journal(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const approvals::EntityGateOutcome gate =
      approvals::gate_entity_change(storage, record.company_id, "journal", "create", std::nullopt,
                                    json::to_json(record), caller_user(ctx));
  if (gate.held) return json_reply(approvals::PendingApproval{*gate.pending_change_id});
  ledger::create_journal(storage, record);
  return json_reply(json::Created{record.id});
}

Reply journal_update(RequestContext& ctx) {
  ledger::update_journal(ctx.app().storage, permitted_journal(ctx));
  return json_reply(json::StatusReply<"updated">{});
}

Reply journal_delete(RequestContext& ctx) {
  const auto item = query<json::IdCompanyQuery<json::OptText>>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kManageJournals);
  ledger::delete_journal(ctx.app().storage, ctx.company, item.id.value_or(""));
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api
