// The companies a caller sees: the list, one company and the dashboard. They check no
// permission of their own: whoever passed the authentication layer sees what the visibility
// rule grants.

#include "access/permissions.h"
#include "access/store.h"
#include "api/app_state.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/companies/handlers.h"
#include "companies/reading.h"
#include "companies/store.h"
#include "companies/wire.h"
#include "core/error.h"

namespace brevanto::api::company_handlers {

companies::Visibility caller_visibility(const RequestContext& ctx) {
  const AppState& app = ctx.app();
  if (app.single_user) return companies::Visibility::every();
  const std::optional<std::string> user = verified_session_user(ctx.request.headers, app.storage);
  if (!user) return companies::Visibility::of({});
  if (access::administers_companies(app.storage, *user)) return companies::Visibility::every();
  std::vector<std::string> linked = access::linked_companies(app.storage, *user);
  if (linked.empty()) linked.push_back("default");
  return companies::Visibility::of(std::move(linked));
}

Reply list_companies(RequestContext& ctx) {
  return json_reply(companies::CompanyList{companies::list_companies(ctx.app().storage, caller_visibility(ctx))});
}

Reply get_company(RequestContext& ctx) {
  const std::string& id = path_param<std::string>(ctx, "id");
  // Before the row is read: a refused caller learns nothing of whether the company exists.
  require_company_access(ctx.app(), ctx.request.headers, id);
  const std::optional<companies::CompanyDetail> company = companies::find_company(ctx.app().storage, id);
  if (!company) throw core::DomainError::not_found("Company", id);
  return json_reply(*company);
}

Reply company_dashboard(RequestContext& ctx) {
  return json_reply(companies::company_dashboard(ctx.app().storage, caller_visibility(ctx)));
}

}  // namespace brevanto::api::company_handlers
