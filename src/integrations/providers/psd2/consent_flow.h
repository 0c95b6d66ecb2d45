#pragma once
// The two ends of a PSD2 consent. The start records a pending consent with a random state and
// answers the address the browser must visit (Tink Link, or the authorisation request Yapily
// makes). The bank's redirect to the public callback carries that state and a code (or an
// error): the callback completes the consent the state names, once, and answers the message
// key the browser is sent back with.
//
//   const StartedConsent started = start_psd2_consent(context, company, body);  // throws IntegrationError
//   const std::string key = complete_psd2_callback(context, query);              // never throws

#include <optional>
#include <string>

#include "integrations/context.h"
#include "integrations/providers/client.h"

namespace brevanto::json {
struct ConsentCallbackQuery;
}

namespace brevanto::integrations::providers {

struct StartConsentBody {
  std::optional<std::string> company_id;
  std::string id;       // the integration
  std::string bank_id;  // the provider's identifier of the bank (account)
  std::optional<std::string> market;  // Tink only; absent: "NL"
};

struct StartedConsent {
  std::string consent_id;
  std::string authorize_url;
};

// NotFound for an integration not of this company; Config for a provider other than "tink" or
// "yapily", or a config without a text redirect_uri; then the errors of the credentials and of
// the provider's request. A failure after the consent row was written leaves it pending.
StartedConsent start_psd2_consent(const IntegrationsContext& context, const std::string& company_id,
                                  const StartConsentBody& body,
                                  const ProviderLimits& limits = provider_limits(std::chrono::seconds(15)));

// The callback's outcome as a message key: "integrations.psd2.consent_active", or an
// "error.psd2." key. Failures are recorded on the consent (status 'failed' and a short reason)
// and logged without the secrets.
std::string complete_psd2_callback(const IntegrationsContext& context, const json::ConsentCallbackQuery& query,
                                   const ProviderLimits& limits = provider_limits(std::chrono::seconds(15)));

}  // namespace brevanto::integrations::providers
