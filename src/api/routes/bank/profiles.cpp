// The installation's bank import profiles. They belong to no company, so a change reaches every
// company: saving and deleting take the installation-wide right.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/bank/handlers.h"
#include "bank/store.h"
#include "bank/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {

Reply list_bank_profiles(RequestContext& ctx) {
  return json_reply(bank::BankProfileList{bank::list_bank_profiles(ctx.app().storage)});
}

Reply save_bank_profile(RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
  const auto body = json_body<bank::SaveProfileBody>(ctx);
  bank::save_bank_profile(ctx.app().storage, body);
  return json_reply(bank::BankProfileSaved{body.id});
}

Reply delete_bank_profile(RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
  const auto q = query<json::IdQuery<std::optional<std::string>>>(ctx);
  bank::delete_bank_profile(ctx.app().storage, q.id.value_or(""));
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api
