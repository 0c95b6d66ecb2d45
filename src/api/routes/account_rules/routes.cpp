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

namespace brevanto::api {
namespace {

namespace ar = brevanto::account_rules;

// Used by the handler-side check below. The route table spells the same permission out again for
// promotion and restoring defaults, so a change here has to be made there too.
constexpr std::string_view kGlobalWrite = "admin.settings";

// Passes the app and the request headers but not ctx.company, so the answer does not depend on the
// company the request is for. A refusal leaves as an exception, which is why callers just call it
// ahead of the write and carry on.
void require_global_write(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, kGlobalWrite);
}

// Hands over the whole context, so the named company can be compared with the company of the
// query. Callers must store or use the returned name instead of the one the body sent.
std::string admitted_company(const RequestContext& ctx, const std::optional<std::string>& named) {
  return request_company_context(ctx, named);
}

// The scope check, then the global-write check or the company check; a company rule gets the
// admitted company.
template <class Dto>
void settle_scope(const RequestContext& ctx, Dto& rule, bool allow_global = false) {
  // The pair of scope and company is validated as the client sent it, before the last step
  // overwrites company_id.
  ar::validate_rule_scope(rule.scope, rule.company_id);
  // With allow_global set, a rule of scope "company" needs the global permission as well, because
  // the same flag is passed on to the store's update. Such a request goes through both checks:
  // this one and the company check below.
  if (rule.scope == "global" || allow_global) require_global_write(ctx);
  if (rule.scope == "company") rule.company_id = admitted_company(ctx, rule.company_id);
}

// The company comes from the request context; the query only supplies the scope filter, which is
// handed to the store unchanged.
Reply list_suggestion_rules(RequestContext& ctx) {
  const auto q = query<ar::RuleScopeQuery>(ctx);
  return json_reply(ar::SuggestionRuleList{ar::list_suggestion_rules(storage_of(ctx), ctx.company, q.scope)});
}

Reply list_exclusion_rules(RequestContext& ctx) {
  const auto q = query<ar::RuleScopeQuery>(ctx);
  return json_reply(ar::ExclusionRuleList{ar::list_exclusion_rules(storage_of(ctx), ctx.company, q.scope)});
}

// settle_scope changes the rule in place, so it has to run between parsing and storing. If it
// throws, nothing has been written yet.
Reply create_suggestion_rule(RequestContext& ctx) {
  auto rule = json_body<ar::SuggestionRuleDto>(ctx);
  settle_scope(ctx, rule);
  return json_reply(ar::RuleCreated{ar::create_suggestion_rule(storage_of(ctx), rule)}, 201);
}

Reply create_exclusion_rule(RequestContext& ctx) {
  auto rule = json_body<ar::ExclusionRuleDto>(ctx);
  settle_scope(ctx, rule);
  return json_reply(ar::RuleCreated{ar::create_exclusion_rule(storage_of(ctx), rule)}, 201);
}

// Two companies are in play: ctx.company goes to the store beside the id, while rule.company_id is
// the admitted company the rewritten rule carries. The one allow_global value drives both the
// permission check and the store call, so the two cannot disagree.
Reply update_suggestion_rule(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto q = query<ar::AllowGlobalQuery>(ctx);
  auto rule = json_body<ar::SuggestionRuleDto>(ctx);
  settle_scope(ctx, rule, q.allow_global);
  ar::update_suggestion_rule(storage_of(ctx), id, ctx.company, q.allow_global, rule);
  return json_reply(ar::RuleUpdated{});
}

// Same order as for suggestion rules: parse everything, settle the scope with the flag, then
// write.
Reply update_exclusion_rule(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto q = query<ar::AllowGlobalQuery>(ctx);
  auto rule = json_body<ar::ExclusionRuleDto>(ctx);
  settle_scope(ctx, rule, q.allow_global);
  ar::update_exclusion_rule(storage_of(ctx), id, ctx.company, q.allow_global, rule);
  return json_reply(ar::RuleUpdated{});
}

// Serves both delete routes; the lambdas in the route table bind kind to "suggestion" or
// "exclusion". There is no body and so no scope to look at, which leaves allow_global as the one
// thing that calls for the global permission.
Reply delete_account_rule(RequestContext& ctx, std::string_view kind) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto q = query<ar::AllowGlobalQuery>(ctx);
  if (q.allow_global) require_global_write(ctx);
  ar::delete_rule(storage_of(ctx), kind, id, ctx.company, q.allow_global);
  return json_reply(ar::RuleDeleted{});
}

Reply export_account_rules(RequestContext& ctx) {
  // The limiter is asked before the query is parsed or a rule is read, so a caller over the limit
  // costs no export work. A true result means refuse. The count is kept under the actor derived
  // from the headers and the key "rules_export".
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "rules_export")) {
    throw core::DomainError::rate_limited("error.export.rate_limited");
  }
  const auto q = query<ar::RulesExportQuery>(ctx);
  ar::RulesExport exported;
  exported.exported_at = core::format_rfc3339_utc(core::now());
  exported.exported_from_company = ctx.company;
  // The document records whether global rules were asked for, using the same flag that selects
  // them in the export call below.
  exported.include_global = q.include_global;
  exported.rules = ar::export_rules(storage_of(ctx), ctx.company, q.kind, q.include_global);
  return json_reply(exported);
}

// All checks come before the single import_rules call at the end, so a refusal at any rule leaves
// the storage as it was. The body is not const because company names are replaced in it.
Reply import_account_rules(RequestContext& ctx) {
  auto body = json_body<ar::ImportBody>(ctx);
  // One global rule anywhere in the two lists is enough to require the permission, and it is then
  // checked once for the whole import, not once per rule.
  bool any_global = false;
  for (const auto& r : body.data.suggestions) any_global = any_global || r.scope == "global";
  for (const auto& r : body.data.exclusions) any_global = any_global || r.scope == "global";
  if (any_global) require_global_write(ctx);
  // A company named for the whole import is checked once, and the admitted name replaces it in the
  // body before the store sees it.
  if (body.company_id) {
    body.company_id = admitted_company(ctx, body.company_id);
  } else {
    // Each company the rules name, checked once; the rules then carry the admitted name.
    std::map<std::string, std::string> admitted;
    const auto settle = [&](auto& rule) {
      // Global rules, and rules that name no company, pass through unchanged.
      if (rule.scope != "company" || !rule.company_id) return;
      // try_emplace inserts an empty entry only for a name not seen before, and fresh tells the
      // two cases apart. Rules naming "a", "a" and "b" lead to two checks, and the second "a"
      // reuses the stored answer. If a check throws, the half-filled map goes away with the
      // request.
      auto [it, fresh] = admitted.try_emplace(*rule.company_id);
      if (fresh) it->second = admitted_company(ctx, rule.company_id);
      rule.company_id = it->second;
    };
    for (auto& r : body.data.suggestions) settle(r);
    for (auto& r : body.data.exclusions) settle(r);
  }
  const ar::RuleCounts counts = ar::import_rules(storage_of(ctx), body);
  return json_reply(ar::RulesImported{counts.suggestions, counts.exclusions, body.mode});
}

// The body is const, so the admitted company is kept in a variable of its own; pass that one to
// the store, not body.company_id.
Reply promote_rules_to_global(RequestContext& ctx) {
  const auto body = json_body<ar::PromoteBody>(ctx);
  require_global_write(ctx);
  const std::string company = admitted_company(ctx, body.company_id);
  return json_reply(ar::RulesPromoted{ar::promote_rules_to_global(storage_of(ctx), body.kind, company, body.rule_ids)});
}

Reply copy_rules_from_company(RequestContext& ctx) {
  const auto body = json_body<ar::CopyBody>(ctx);
  // The source is only read, so it need not be the company the query names.
  const std::string source = request_company_context(ctx.request.headers, body.source_company_id, storage_of(ctx));
  // Unlike the source, the target is written to, so it goes through the check that also knows the
  // company of the query. Both names are settled before copying starts.
  const std::string target = admitted_company(ctx, body.target_company_id);
  const ar::RuleCounts copied =
      ar::copy_rules_from_company(storage_of(ctx), source, target, body.rule_ids, body.kinds);
  return json_reply(ar::RulesCopied{copied.suggestions, copied.exclusions});
}

// Takes no input from the request: the permission check is the only condition, and the reply
// carries the restored counts of each kind.
Reply restore_default_rules(RequestContext& ctx) {
  require_global_write(ctx);
  const ar::RuleCounts restored = ar::restore_default_rules(storage_of(ctx));
  return json_reply(ar::RulesRestored{restored.suggestions, restored.exclusions});
}

}  // namespace

// Turns the throwing check into a yes or no, so the answer always follows the same rule the write
// handlers enforce.
bool may_write_global_rules(const RequestContext& ctx) {
  try {
    require_global_write(ctx);
    return true;
  } catch (const core::DomainError& e) {
    // Only these two kinds mean "no". Other errors go on to the caller, so that a failed lookup is
    // not mistaken for a missing permission.
    if (e.kind() == core::DomainError::Kind::AuthFailed || e.kind() == core::DomainError::Kind::AccessDenied) {
      return false;
    }
    throw;
  }
}

RouteGroup account_rules_routes() {
  using account_rules::AllowGlobalQuery;
  RouteGroup group;
  // Promotion and restoring defaults always touch global rules, so the route itself demands the
  // permission. The other writes are open to members because their need depends on the body or on
  // allow_global, which only the handler can judge. The name ":id" must match the one the handlers
  // pass to path_param.
  group
      .get("/suggestions", kMember, list_suggestion_rules,
           operation("listSuggestionRules", "List the account suggestion rules of the company and the global ones")
               .reads<account_rules::RuleScopeQuery>()
               .answers<account_rules::SuggestionRuleList>())
      .post("/suggestions", kMember, create_suggestion_rule,
            operation("createSuggestionRule", "Add a suggestion rule for the company, or a global one")
                .reads<account_rules::SuggestionRuleDto>()
                .answers<account_rules::RuleCreated>(201)
                .refuses(401, kSessionOnly))
      .put("/suggestions/:id", kMember, update_suggestion_rule,
           operation("updateSuggestionRule", "Rewrite one suggestion rule")
               .reads<AllowGlobalQuery, account_rules::SuggestionRuleDto>()
               .path_param<std::int64_t>("id")
               .answers<account_rules::RuleUpdated>()
               .refuses(401, kSessionOnly))
      .del("/suggestions/:id", kMember, [](RequestContext& ctx) { return delete_account_rule(ctx, "suggestion"); },
           operation("deleteSuggestionRule", "Delete one suggestion rule")
               .reads<AllowGlobalQuery>()
               .path_param<std::int64_t>("id")
               .answers<account_rules::RuleDeleted>()
               .refuses(401, kSessionOnly))
      .get("/exclusions", kMember, list_exclusion_rules,
           operation("listExclusionRules", "List the account exclusion rules of the company and the global ones")
               .reads<account_rules::RuleScopeQuery>()
               .answers<account_rules::ExclusionRuleList>())
      .post("/exclusions", kMember, create_exclusion_rule,
            operation("createExclusionRule", "Add an exclusion rule for the company, or a global one")
                .reads<account_rules::ExclusionRuleDto>()
                .answers<account_rules::RuleCreated>(201)
                .refuses(401, kSessionOnly))
      .put("/exclusions/:id", kMember, update_exclusion_rule,
           operation("updateExclusionRule", "Rewrite one exclusion rule")
               .reads<AllowGlobalQuery, account_rules::ExclusionRuleDto>()
               .path_param<std::int64_t>("id")
               .answers<account_rules::RuleUpdated>()
               .refuses(401, kSessionOnly))
      .del("/exclusions/:id", kMember, [](RequestContext& ctx) { return delete_account_rule(ctx, "exclusion"); },
           operation("deleteExclusionRule", "Delete one exclusion rule")
               .reads<AllowGlobalQuery>()
               .path_param<std::int64_t>("id")
               .answers<account_rules::RuleDeleted>()
               .refuses(401, kSessionOnly))
      .post("/promote-to-global", needs_installation("admin.settings"), promote_rules_to_global,
            operation("promoteRulesToGlobal", "Make listed rules of a company global rules")
                .reads<account_rules::PromoteBody>()
                .answers<account_rules::RulesPromoted>()
                .refuses(401, kSessionOnly))
      .post("/copy-from-company", kMember, copy_rules_from_company,
            operation("copyRulesFromCompany", "Copy one company's rules into another")
                .reads<account_rules::CopyBody>()
                .answers<account_rules::RulesCopied>()
                .refuses(422, "a target_company_id other than the company of the query (error.company.query_mismatch)"))
      .get("/export", kMember, export_account_rules,
           operation("exportAccountRules", "Export the company's rules, and the global ones if asked, as one document")
               .reads<account_rules::RulesExportQuery>()
               .answers<account_rules::RulesExport>()
               .refuses(429, "too many exports for now (error.export.rate_limited)"))
      .post("/import", kMember, import_account_rules,
            operation("importAccountRules", "Add or replace rules from an exported document")
                .reads<account_rules::ImportBody>()
                .answers<account_rules::RulesImported>()
                .refuses(401, kSessionOnly))
      .post("/restore-defaults", needs_installation("admin.settings"), restore_default_rules,
            operation("restoreDefaultAccountRules", "Put back the built-in global rules that are missing")
                .answers<account_rules::RulesRestored>()
                .refuses(401, kSessionOnly));
  return group;
}

}  // namespace brevanto::api
