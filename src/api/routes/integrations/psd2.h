#pragma once
// The PSD2 consent routes of the integrations group: the start (POST /psd2/start-consent,
// "integration.manage") and the public callback the bank sends the browser back to
// (GET /psd2/callback), which always answers 303 to the integrations page with one message key.

#include "api/router.h"

namespace brevanto::api {

Reply start_psd2_consent(RequestContext& ctx);
Reply psd2_callback(RequestContext& ctx);

}  // namespace brevanto::api
