// The changing routes of the groups group. Each works on the company named in its body, else
// in its query, else "default", and needs "admin.groups" there; the rules are in
// access/group_changes.h. The audit layer records every success.

#include "access/group_changes.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/groups/handlers.h"
#include "api/routes/groups/records.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// The query is read before the body, so a request with both faults gets the query's refusal.
template <class Body>
std::pair<Body, std::string> read_change(const RequestContext& ctx) {
  const auto company_query = query<json::CompanyQuery>(ctx);
  Body body = json_body<Body>(ctx);
  std::string company = body.company_id.value_or(company_query.company_id.value_or("default"));
  require_permission(ctx.app(), ctx.request.headers, company, "admin.groups");
  return {std::move(body), std::move(company)};
}

}  // namespace

Reply create_group(RequestContext& ctx) {
  const auto [body, company] = read_change<access::GroupCreatePayload>(ctx);
  const std::string id =
      access::create_group(ctx.app().storage, company, body.name, body.description.value_or(""), body.permissions);
  return Reply::id_created(id);
}

Reply update_group(RequestContext& ctx) {
  const auto [body, company] = read_change<access::GroupUpdatePayload>(ctx);
  access::update_group(ctx.app().storage, company, body.id, body.name, body.description);
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_group(RequestContext& ctx) {
  const auto [body, company] = read_change<json::IdPayload>(ctx);
  access::delete_group(ctx.app().storage, company, body.id);
  return json_reply(json::StatusReply<"deleted">{});
}

Reply set_group_permissions(RequestContext& ctx) {
  const auto [body, company] = read_change<SetPermissionsPayload>(ctx);
  access::set_group_permissions(ctx.app().storage, company, body.group_id, body.permissions);
  return json_reply(access::GroupPermissionsSet{body.permissions.size()});
}

Reply add_user_to_group(RequestContext& ctx) {
  const auto [body, company] = read_change<UserGroupPayload>(ctx);
  access::add_group_member(ctx.app().storage, company, body.group_id, body.user_id);
  return json_reply(json::StatusReply<"added">{});
}

Reply remove_user_from_group(RequestContext& ctx) {
  const auto [body, company] = read_change<UserGroupPayload>(ctx);
  access::remove_group_member(ctx.app().storage, company, body.group_id, body.user_id);
  return json_reply(json::StatusReply<"removed">{});
}

}  // namespace brevanto::api
