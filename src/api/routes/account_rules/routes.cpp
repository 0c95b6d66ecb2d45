// Global rules are written only by holders of "admin.settings" in company "default"; every
// company a body names passes the company check before anything is written, and the rule is
// stored under the company that check admits.

#include "api/routes/account_rules/routes.h"

#include <map>
#include <string>
#include <string_view>

#include "account_rules/rules.h"
#include "account_rules/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/clock.h"
#include "core/error.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

namespace ar = brevanto::account_rules;

constexpr std::string_view kGlobalWrite = "admin.settings";

void require_global_write(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, kGlobalWrite);
}

std::string admitted_company(const RequestContext& ctx, const std::optional<std::string>& named) {
  return request_company_context(ctx, named);
}

// The scope check, then the global-write check or the company check; a company rule gets the
// admitted company.
template <class Dto>
void settle_scope(const RequestContext& ctx, Dto& rule, bool allow_global = false) {
  ar::validate_rule_scope(rule.scope, rule.company_id);
  if (rule.scope == "global" || allow_global) require_global_write(ctx);
  if (rule.scope == "company") rule.company_id = admitted_company(ctx, rule.company_id);
}

Reply flag_reply(std::string_view name) {
  json::Writer w;
  w.begin_object();
  w.key(name);
  w.boolean(true);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply id_reply(std::int64_t id) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.integer(id);
  w.end_object();
  return Reply::json(201, w.take());
}

Reply counts_reply(std::string_view first, std::string_view second, const ar::RuleCounts& counts) {
  json::Writer w;
  w.begin_object();
  w.key(first);
  w.integer(counts.suggestions);
  w.key(second);
  w.integer(counts.exclusions);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply list_suggestion_rules(RequestContext& ctx) {
  const auto q = query<ar::RuleScopeQuery>(ctx);
  return items_reply(ar::list_suggestion_rules(storage_of(ctx), ctx.company, q.scope));
}

Reply list_exclusion_rules(RequestContext& ctx) {
  const auto q = query<ar::RuleScopeQuery>(ctx);
  return items_reply(ar::list_exclusion_rules(storage_of(ctx), ctx.company, q.scope));
}

Reply create_suggestion_rule(RequestContext& ctx) {
  auto rule = json_body<ar::SuggestionRuleDto>(ctx);
  settle_scope(ctx, rule);
  return id_reply(ar::create_suggestion_rule(storage_of(ctx), rule));
}

Reply create_exclusion_rule(RequestContext& ctx) {
  auto rule = json_body<ar::ExclusionRuleDto>(ctx);
  settle_scope(ctx, rule);
  return id_reply(ar::create_exclusion_rule(storage_of(ctx), rule));
}

Reply update_suggestion_rule(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto q = query<ar::AllowGlobalQuery>(ctx);
  auto rule = json_body<ar::SuggestionRuleDto>(ctx);
  settle_scope(ctx, rule, q.allow_global);
  ar::update_suggestion_rule(storage_of(ctx), id, ctx.company, q.allow_global, rule);
  return flag_reply("updated");
}

Reply update_exclusion_rule(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto q = query<ar::AllowGlobalQuery>(ctx);
  auto rule = json_body<ar::ExclusionRuleDto>(ctx);
  settle_scope(ctx, rule, q.allow_global);
  ar::update_exclusion_rule(storage_of(ctx), id, ctx.company, q.allow_global, rule);
  return flag_reply("updated");
}

Reply delete_account_rule(RequestContext& ctx, std::string_view kind) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto q = query<ar::AllowGlobalQuery>(ctx);
  if (q.allow_global) require_global_write(ctx);
  ar::delete_rule(storage_of(ctx), kind, id, ctx.company, q.allow_global);
  return flag_reply("deleted");
}

Reply export_account_rules(RequestContext& ctx) {
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "rules_export")) {
    throw core::DomainError::rate_limited("error.export.rate_limited");
  }
  const auto q = query<ar::RulesExportQuery>(ctx);
  const ar::ImportData rules = ar::export_rules(storage_of(ctx), ctx.company, q.kind, q.include_global);
  json::Writer w;
  w.begin_object();
  w.key("version");
  w.integer(1);
  w.key("exported_at");
  w.string(core::format_rfc3339_utc(core::now()));
  w.key("exported_from_company");
  w.string(ctx.company);
  w.key("include_global");
  w.boolean(q.include_global);
  w.key("suggestions");
  json::write_value(w, rules.suggestions);
  w.key("exclusions");
  json::write_value(w, rules.exclusions);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply import_account_rules(RequestContext& ctx) {
  auto body = json_body<ar::ImportBody>(ctx);
  bool any_global = false;
  for (const auto& r : body.data.suggestions) any_global = any_global || r.scope == "global";
  for (const auto& r : body.data.exclusions) any_global = any_global || r.scope == "global";
  if (any_global) require_global_write(ctx);
  if (body.company_id) {
    body.company_id = admitted_company(ctx, body.company_id);
  } else {
    // Each company the rules name, checked once; the rules then carry the admitted name.
    std::map<std::string, std::string> admitted;
    const auto settle = [&](auto& rule) {
      if (rule.scope != "company" || !rule.company_id) return;
      auto [it, fresh] = admitted.try_emplace(*rule.company_id);
      if (fresh) it->second = admitted_company(ctx, rule.company_id);
      rule.company_id = it->second;
    };
    for (auto& r : body.data.suggestions) settle(r);
    for (auto& r : body.data.exclusions) settle(r);
  }
  const ar::RuleCounts counts = ar::import_rules(storage_of(ctx), body);
  json::Writer w;
  w.begin_object();
  w.key("imported_suggestions");
  w.integer(counts.suggestions);
  w.key("imported_exclusions");
  w.integer(counts.exclusions);
  w.key("mode");
  w.string(body.mode);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply promote_rules_to_global(RequestContext& ctx) {
  const auto body = json_body<ar::PromoteBody>(ctx);
  require_global_write(ctx);
  const std::string company = admitted_company(ctx, body.company_id);
  json::Writer w;
  w.begin_object();
  w.key("promoted");
  w.integer(ar::promote_rules_to_global(storage_of(ctx), body.kind, company, body.rule_ids));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply copy_rules_from_company(RequestContext& ctx) {
  const auto body = json_body<ar::CopyBody>(ctx);
  // The source is only read, so it need not be the company the query names.
  const std::string source = request_company_context(ctx.request.headers, body.source_company_id, storage_of(ctx));
  const std::string target = admitted_company(ctx, body.target_company_id);
  return counts_reply("copied_suggestions", "copied_exclusions",
                      ar::copy_rules_from_company(storage_of(ctx), source, target, body.rule_ids, body.kinds));
}

Reply restore_default_rules(RequestContext& ctx) {
  require_global_write(ctx);
  return counts_reply("restored_suggestions", "restored_exclusions", ar::restore_default_rules(storage_of(ctx)));
}

}  // namespace

bool may_write_global_rules(const RequestContext& ctx) {
  try {
    require_global_write(ctx);
    return true;
  } catch (const core::DomainError& e) {
    if (e.kind() == core::DomainError::Kind::AuthFailed || e.kind() == core::DomainError::Kind::AccessDenied) {
      return false;
    }
    throw;
  }
}

RouteGroup account_rules_routes() {
  RouteGroup group;
  group.get("/suggestions", kMember, list_suggestion_rules, reads<account_rules::RuleScopeQuery>())
      .post("/suggestions", kMember, create_suggestion_rule, reads<account_rules::SuggestionRuleDto>())
      .put("/suggestions/:id", kMember, update_suggestion_rule,
           reads<account_rules::AllowGlobalQuery, account_rules::SuggestionRuleDto>().path_param<std::int64_t>("id"))
      .del("/suggestions/:id", kMember, [](RequestContext& ctx) { return delete_account_rule(ctx, "suggestion"); },
           reads<account_rules::AllowGlobalQuery>().path_param<std::int64_t>("id"))
      .get("/exclusions", kMember, list_exclusion_rules, reads<account_rules::RuleScopeQuery>())
      .post("/exclusions", kMember, create_exclusion_rule, reads<account_rules::ExclusionRuleDto>())
      .put("/exclusions/:id", kMember, update_exclusion_rule,
           reads<account_rules::AllowGlobalQuery, account_rules::ExclusionRuleDto>().path_param<std::int64_t>("id"))
      .del("/exclusions/:id", kMember, [](RequestContext& ctx) { return delete_account_rule(ctx, "exclusion"); },
           reads<account_rules::AllowGlobalQuery>().path_param<std::int64_t>("id"))
      .post("/promote-to-global", needs_installation("admin.settings"), promote_rules_to_global, reads<account_rules::PromoteBody>())
      .post("/copy-from-company", kMember, copy_rules_from_company, reads<account_rules::CopyBody>())
      .get("/export", kMember, export_account_rules, reads<account_rules::RulesExportQuery>().refuses(429))
      .post("/import", kMember, import_account_rules, reads<account_rules::ImportBody>())
      .post("/restore-defaults", needs_installation("admin.settings"), restore_default_rules);
  return group;
}

}  // namespace brevanto::api
