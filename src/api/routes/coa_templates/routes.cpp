// The list and the single template depend on no company and need no permission. An apply
// creates ledger accounts and journals, so it asks what the ledger and journal routes ask for
// the same writes: "ledger.manage" and "journal.manage" in the target company.

#include "api/routes/coa_templates/routes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/unicode.h"
#include "templates/coa/apply.h"
#include "templates/coa/catalogue.h"
#include "templates/coa/wire.h"

namespace brevanto::api {
namespace {

struct CountryQuery {
  std::optional<std::string> country;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::CountryQuery> {
  using T = api::CountryQuery;
  static constexpr QueryMember members[] = {query_field<&T::country>("country")};
};

}  // namespace brevanto::json

namespace brevanto::api {
namespace {

std::vector<coa::Template> catalogue(const RequestContext& ctx) {
  return coa::load_coa_templates(coa::local_templates_dir(ctx.app().storage.path()));
}

Reply list_coa_templates(RequestContext& ctx) {
  const auto country = query<CountryQuery>(ctx).country;
  std::vector<coa::TemplateSummary> items;
  for (const coa::Template& t : catalogue(ctx)) {
    // Letters compared without regard to case; an empty value keeps only an empty country.
    if (country && core::ascii_lower(t.country) != core::ascii_lower(*country)) continue;
    items.push_back(coa::summary_of(t));
  }
  return json_reply(coa::TemplateSummaryList{std::move(items)});
}

Reply get_coa_template(RequestContext& ctx) {
  return json_reply(coa::find_coa_template(catalogue(ctx), path_param<std::string>(ctx, "id")));
}

Reply apply_coa_template(RequestContext& ctx) {
  const auto body = json_body<coa::ApplyBody>(ctx);
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "ledger.manage");
  require_caller_permission(ctx, company, "journal.manage");
  const std::vector<coa::Template> templates = catalogue(ctx);
  const coa::Template& chosen = coa::find_coa_template(templates, body.template_id);
  return json_reply(coa::TemplateApplied{
      chosen.id, coa::apply_template(ctx.app().storage, company, chosen, body.selected_account_ids)});
}

}  // namespace

RouteGroup coa_templates_routes() {
  RouteGroup group;
  group
      .get("/", kAnyUser, list_coa_templates,
           operation("listCoaTemplates", "List the chart-of-accounts templates, of one country if asked")
               .reads<CountryQuery>()
               .answers<coa::TemplateSummaryList>())
      .get("/:id", kAnyUser, get_coa_template,
           operation("getCoaTemplate", "Read one chart-of-accounts template whole")
               .path_param<std::string>("id")
               .answers<coa::Template>())
      .post("/apply", needs("ledger.manage"), apply_coa_template,
            operation("applyCoaTemplate", "Create a template's accounts and journals in a company")
                .reads<coa::ApplyBody>()
                .answers<coa::TemplateApplied>()
                .refuses(404, "no template has the id (error.not_found)"));
  return group;
}

}  // namespace brevanto::api
