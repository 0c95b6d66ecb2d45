// An administrator's creation, change and purge of a company. Each needs "admin.companies"
// through the caller's groups in company "default", whatever company the request names, and
// a session (an API key does not pass). Creation and change pass the approval gate under the
// rules of company "default"; a gate that fails lets nothing through. A creation records who
// asked for it, so that an approved one makes that user its administrator as a direct one does.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/companies/handlers.h"
#include "api/routes/ledger/master_data.h"
#include "approvals/entity.h"
#include "approvals/wire.h"
#include "audit/writer.h"
#include "companies/company_admin.h"
#include "companies/store.h"
#include "companies/wire.h"
#include "core/error.h"

namespace brevanto::api::company_handlers {
namespace {

constexpr std::string_view kManageCompanies = "admin.companies";

// The user id of the administrator.
std::string require_company_admin(const RequestContext& ctx) {
  return require_installation_permission(ctx.app(), ctx.request.headers, kManageCompanies);
}

}  // namespace

Reply create_company(RequestContext& ctx) {
  const auto body = json_body<companies::CreateCompanyBody>(ctx);
  const std::string user = require_company_admin(ctx);
  companies::check_new_company(body.id, body.name);
  const approvals::EntityGateOutcome gate =
      approvals::gate_entity_change(ctx.app().storage, "default", "company", "create", std::nullopt,
                                    companies::company_creation_payload(body.id, body.name), user);
  if (gate.held) return json_reply(approvals::PendingApproval{*gate.pending_change_id});
  companies::CompanyPayload company;
  company.id = body.id;
  company.name = body.name;
  companies::create_company(ctx.app().storage, company, user);
  return Reply::created(body.id);
}

std::optional<Reply> change_company(const RequestContext& ctx, const companies::CompanyPayload& change) {
  const std::string& id = change.id;
  require_company_admin(ctx);
  companies::refuse_reserved_system(id);
  const storage::SqliteStorage& storage = ctx.app().storage;
  if (!companies::company_name(storage, id)) throw core::DomainError::not_found("Company", id);
  if (auto held = master_data::held_by_gate(ctx, "default", "company", "update", id, json::to_json(change))) {
    return held;
  }
  companies::update_company(storage, id, change);
  audit::insert_audit_log(storage, id, "update", "company", id,
                          change.name.empty() ? std::nullopt : std::optional<std::string>(change.name));
  return std::nullopt;
}

Reply update_company(RequestContext& ctx) {
  const std::string& id = path_param<std::string>(ctx, "id");
  const auto body = json_body<companies::UpdateCompanyBody>(ctx);
  if (auto held = change_company(ctx, companies::company_change_payload(id, body))) return std::move(*held);
  return json_reply(companies::CompanyUpdated{id});
}

Reply purge_company(RequestContext& ctx) {
  const auto q = query<companies::PurgeQuery>(ctx);
  require_company_admin(ctx);
  if (q.confirm != "YES") {
    throw core::DomainError::validation("Add ?confirm=YES to confirm deletion. This is irreversible!");
  }
  const companies::PurgeCounts deleted = companies::purge(ctx.app().storage, q.company_id);
  // Under "system": the purged company's own audit rows are gone with it.
  audit::insert_audit_log(ctx.app().storage, "system", "purge", "company", q.company_id,
                          "Purged: " + std::to_string(deleted.relaties) + " relations, " +
                              std::to_string(deleted.boekingen) + " transactions");
  return json_reply(companies::CompanyPurged{q.company_id, deleted});
}

}  // namespace brevanto::api::company_handlers
