// Relations: list, read, create, change and delete. The writes need "relations.manage" and
// pass the approval gate for master-data changes; a relation is written with its bank
// accounts in one database transaction, and one that transaction lines use cannot be deleted.

#include "api/app_state.h"
#include "api/guards.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/ledger/master_data.h"
#include "api/routes/relations/handlers.h"
#include "api/routes/relations/queries.h"
#include "core/error.h"
#include "core/validation.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "json/writer.h"
#include "relations/add_relation.h"
#include "relations/store.h"

namespace brevanto::api::relation_handlers {
namespace {

constexpr std::string_view kManageRelations = "relations.manage";
constexpr std::uint32_t kDefaultPerPage = 50;

// The body's relation, in a company the caller may use and holds the key in.
core::Relation permitted_relation(const RequestContext& ctx) {
  auto relation = json_body<core::Relation>(ctx);
  relation.company_id = body_company(ctx, relation.company_id);
  require_caller_permission(ctx, relation.company_id, kManageRelations);
  return relation;
}

// The payload of a held deletion: {"id":<id>}.
std::string id_payload(const std::string& id) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(id);
  w.end_object();
  return w.take();
}

}  // namespace

Reply list_relations_handler(RequestContext& ctx) {
  const auto q = query<RelationListQuery>(ctx);
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(kDefaultPerPage);
  // Page 0 lies before the first row: it answers the count alone.
  const core::ListParams params{q.sort_by, q.sort_dir, page, page == 0 ? 0 : per_page};
  auto result = relations::list_relations(ctx.app().storage, ctx.company, q.search, params);
  result.per_page = per_page;
  return json_reply(result);
}

Reply get_relation_handler(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<json::OptText>>(ctx);
  const std::string id = q.id.value_or("");
  const std::optional<core::Relation> relation = relations::get_relation(ctx.app().storage, ctx.company, id);
  if (!relation) throw core::DomainError::not_found("Relation", id);
  return json_reply(*relation);
}

Reply create_relation_handler(RequestContext& ctx) {
  const core::Relation relation = permitted_relation(ctx);
  if (auto held = master_data::held_by_gate(ctx, relation.company_id, "relation", "create", std::nullopt,
                                            json::to_json(relation))) {
    return *held;
  }
  relations::add_relation(ctx.app().storage, relation);
  return Reply::created(relation.id);
}

Reply update_relation_handler(RequestContext& ctx) {
  const core::Relation relation = permitted_relation(ctx);
  if (auto held = master_data::held_by_gate(ctx, relation.company_id, "relation", "update", relation.id,
                                            json::to_json(relation))) {
    return *held;
  }
  core::validate_relation(relation);
  relations::update_relation(ctx.app().storage, relation);
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_relation_handler(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<json::OptText>>(ctx);
  const std::string id = q.id.value_or("");
  require_caller_permission(ctx, ctx.company, kManageRelations);
  const storage::SqliteStorage& storage = ctx.app().storage;
  if (!relations::relation_exists(storage, ctx.company, id)) throw core::DomainError::not_found("Relation", id);
  if (auto held = master_data::held_by_gate(ctx, ctx.company, "relation", "delete", id, id_payload(id))) return *held;
  // Counts the referencing lines and deletes under one write lock; the bank accounts go along.
  relations::delete_relation(storage, ctx.company, id);
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api::relation_handlers
