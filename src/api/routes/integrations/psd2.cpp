/*
 * Serves both ends of a bank's consent: one handler starts it for a company, the other receives
 * the browser on its return, lets the consent flow finish and redirects with the resulting message
 * key.
 */
#include "api/routes/integrations/psd2.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/percent_encoding.h"
#include "integrations/providers/psd2/consent_flow.h"
#include "integrations/providers/psd2/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {

Reply start_psd2_consent(RequestContext& ctx) {
  const auto body = json_body<integrations::providers::StartConsentBody>(ctx);
  // Settled before the permission check, so the right is asked in the very company the consent is
  // started for.
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, "integration.manage");
  return json_reply(integrations::providers::start_psd2_consent(*ctx.app().integrations, company, body));
}

// The browser always goes to the same page of this installation: the address never comes
// from the request.
Reply psd2_callback(RequestContext& ctx) {
  const auto q = query<json::ConsentCallbackQuery>(ctx);
  const std::string key = integrations::providers::complete_psd2_callback(*ctx.app().integrations, q);
  // Status 303 makes the browser fetch the next page with GET.
  Reply reply = Reply::empty(303);
  reply.set_header("Location", "/integraties.html?psd2=" + core::percent_encode(key));
  return reply;
}

}  // namespace brevanto::api
