#include "api/routes/integrations/psd2.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "core/percent_encoding.h"
#include "integrations/providers/psd2/consent_flow.h"
#include "integrations/providers/psd2/wire.h"
#include "json/shared_queries.h"
#include "json/writer.h"

namespace brevanto::api {

Reply start_psd2_consent(RequestContext& ctx) {
  const auto body = json_body<integrations::providers::StartConsentBody>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, "integration.manage");
  const integrations::providers::StartedConsent started =
      integrations::providers::start_psd2_consent(*ctx.app().integrations, company, body);
  json::Writer w;
  w.begin_object();
  w.key("consent_id");
  w.string(started.consent_id);
  w.key("authorize_url");
  w.string(started.authorize_url);
  w.end_object();
  return Reply::json(200, w.take());
}

// The browser always goes to the same page of this installation: the address never comes
// from the request.
Reply psd2_callback(RequestContext& ctx) {
  const auto q = query<json::ConsentCallbackQuery>(ctx);
  const std::string key = integrations::providers::complete_psd2_callback(*ctx.app().integrations, q);
  Reply reply = Reply::empty(303);
  reply.set_header("Location", "/integraties.html?psd2=" + core::percent_encode(key));
  return reply;
}

}  // namespace brevanto::api
