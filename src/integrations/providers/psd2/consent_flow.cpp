/*
 * Runs both ends of a bank consent. The start checks the integration, writes a pending row and
 * answers the address the browser must visit; the callback finds that row again by its state and
 * settles it. The found row goes to a Completion, which loads the integration and its credentials,
 * obtains the provider's token and activates the row. The row in the database ties the two ends
 * together, and its pending status decides which of two racing callbacks wins. Failures on a found
 * row leave through one shared path that records a reason and picks a message key.
 */
#include "integrations/providers/psd2/consent_flow.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "integrations/log.h"
#include "integrations/providers/psd2/consents.h"
#include "integrations/providers/tink/provider.h"
#include "integrations/providers/yapily/provider.h"
#include "integrations/outbound.h"
#include "integrations/store.h"
#include "json/shared_queries.h"

namespace brevanto::integrations::providers {
namespace {

using Kind = IntegrationError::Kind;

// The error text arrives in the callback's query, so its length is bounded before it is stored on
// the consent row.
constexpr std::size_t kReasonChars = 200;

constexpr const char* kActive = "integrations.psd2.consent_active";
constexpr const char* kCallbackFailed = "error.psd2.callback_failed";
constexpr const char* kUnknownState = "error.psd2.unknown_state";
constexpr const char* kConsentFailed = "error.psd2.consent_failed";
constexpr const char* kNoCode = "error.psd2.no_code";
constexpr const char* kIntegrationMissing = "error.psd2.integration_missing";
constexpr const char* kCredentialsFailed = "error.psd2.credentials_failed";
constexpr const char* kUnknownProvider = "error.psd2.unknown_provider";
constexpr const char* kTokenExchangeFailed = "error.psd2.token_exchange_failed";

// The config member redirect_uri when it is a text.
std::optional<std::string> redirect_uri_of(const json::FreeValue& config) {
  // Only an object is searched. A config that is null or an array gets the same end iterator as a
  // missing member and so counts as having no redirect_uri.
  const auto it = config.is_object() ? config.find("redirect_uri") : config.end();
  if (it == config.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One callback's work on the pending consent its state found.
class Completion {
 public:
  // The context and the limits are kept as references, so a Completion must not outlive the
  // callback that made it. The consent is moved in and owned.
  Completion(const IntegrationsContext& context, PendingConsent consent, const ProviderLimits& limits)
      : context_(context), consent_(std::move(consent)), limits_(limits) {}

  // Works in a fixed order: the bank's error, the code, the integration, the credentials, then the
  // provider's token. A step that fails gives one short reason for the row and one key for the
  // browser.
  std::string run(const json::ConsentCallbackQuery& query) {
    // An error wins over a code when the query carries both. The row keeps the bank's text, while
    // the browser gets only the key.
    if (query.error) return fail(truncate_chars(*query.error, kReasonChars), kConsentFailed);
    if (!query.code || query.code->empty()) return fail("no_code_in_callback", kNoCode);
    const std::string& code = *query.code;

    // The company comes from the consent row, as the start stored it. An exception from the lookup
    // leaves the optional empty, so it ends in the same reason as an integration that no longer
    // exists.
    std::optional<Integration> integration;
    try {
      integration = get_integration(context_.storage, consent_.integration_id, consent_.company_id);
    } catch (const std::exception&) {
    }
    if (!integration) return fail("integration_not_found", kIntegrationMissing);

    json::FreeValue credentials;
    try {
      credentials = load_credentials(context_, integration->id);
    } catch (const std::exception&) {
      // Every exception from loading the credentials gets this one reason; its own text is neither
      // logged nor stored.
      return fail("credentials_decrypt_failed", kCredentialsFailed);
    }
    // Completing a consent reads no transactions, so the context gets an empty cursor in place of
    // the integration's own.
    const std::optional<std::string> no_cursor;
    const SyncContext sync_context{context_.storage,    integration->id,     integration->company_id,
                                   integration->config, credentials,         no_cursor,
                                   integration->sandbox, &context_.master_key,
                                   outbound_address_check(context_.storage)};
    // The config member the start used for the browser's address, read again for the token
    // exchange; only the Tink branch uses it.
    const std::string redirect_uri = redirect_uri_of(integration->config).value_or("");

    if (consent_.provider == "tink") {
      // The credentials are parsed inside the step, so an error in them is caught by complete and
      // ends as a failed consent instead of leaving the callback as an exception.
      return complete("Tink", "token_exchange_failed", [&] {
        const TinkClient client = parse_tink_credentials(sync_context);
        return exchange_tink_code(client, code, redirect_uri, limits_);
      });
    }
    if (consent_.provider == "yapily") {
      // The code Yapily sends back is the consent token itself.
      return complete("Yapily", "token_save_failed", [&] { return code; });
    }
    // The start writes rows for "tink" and "yapily" only, so this is reached by a row that came
    // about in another way.
    log()->warn("PSD2 callback voor onbekende provider {}", consent_.provider);
    return fail("unknown_psd2_provider", kUnknownProvider);
  }

 private:
  // Activates the consent with the token the step obtains; any failure marks it failed.
  template <class ObtainToken>
  std::string complete(const char* provider, const char* reason, ObtainToken obtain_token) {
    // The token is obtained before the row is touched, so a refused exchange activates nothing.
    // Activation stands in the same try: an error while storing the token also ends in fail.
    try {
      const std::string token = obtain_token();
      // False means the row was no longer pending. That is no failure of this exchange, so it does
      // not go through fail.
      if (!activate_psd2_consent(context_.storage, context_.master_key, consent_.id, token)) return completed_elsewhere();
      return kActive;
    } catch (const IntegrationError& e) {
      // The handlers differ only in the text they log; each then falls through to the one call of
      // fail below.
      log()->warn("PSD2 {} complete_consent failed: {}", provider, e.what());
    } catch (const core::DomainError& e) {
      log()->warn("PSD2 {} complete_consent failed: {}", provider, storage_failure(e).what());
    } catch (const std::exception& e) {
      log()->warn("PSD2 {} complete_consent failed: {}", provider, e.what());
    }
    return fail(reason, kTokenExchangeFailed);
  }

  // Marks the consent failed and answers the key; a consent that another callback completed
  // meanwhile is left as it is. When the database refuses the update too, the browser still
  // learns the failure.
  std::string fail(const std::string& reason, const char* key) {
    try {
      if (!mark_psd2_consent_failed(context_.storage, consent_.id, reason)) return completed_elsewhere();
    } catch (const std::exception& e) {
      log()->error("PSD2 callback: marking consent {} failed did not succeed: {}", consent_.id, e.what());
    }
    return key;
  }

  // A callback that comes after the completion finds no pending row and gets kUnknownState. One
  // that loses the race halfway answers the same key, so both look alike to the browser.
  std::string completed_elsewhere() const {
    log()->warn("PSD2 callback: consent {} was completed by another callback", consent_.id);
    return kUnknownState;
  }

  const IntegrationsContext& context_;
  PendingConsent consent_;
  const ProviderLimits& limits_;
};

}  // namespace

// The integration, its provider, the loading of its credentials and the redirect_uri are checked
// before the row is inserted, so a failure there leaves no row. Parsing the credentials for the
// provider and asking Yapily come after it.
StartedConsent start_psd2_consent(const IntegrationsContext& context, const std::string& company_id,
                                  const StartConsentBody& body, const ProviderLimits& limits) {
  const std::optional<Integration> integration = get_integration(context.storage, body.id, company_id);
  if (!integration) throw IntegrationError::not_found(body.id);
  const std::string& provider = integration->provider;
  if (provider != "tink" && provider != "yapily") {
    throw IntegrationError::config("provider " + provider + " is geen PSD2-aggregator");
  }
  const json::FreeValue credentials = load_credentials(context, integration->id);
  const SyncContext sync_context{context.storage,      integration->id,     company_id,
                                 integration->config,  credentials,         integration->last_cursor,
                                 integration->sandbox, &context.master_key, outbound_address_check(context.storage)};
  const std::optional<std::string> redirect_uri = redirect_uri_of(integration->config);
  if (!redirect_uri) throw IntegrationError::config("redirect_uri ontbreekt in config");
  const std::string market = body.market.value_or("NL");

  // The row must exist before the Tink address is built, because creating it also draws the state
  // that the address carries.
  const NewConsent consent = create_psd2_consent(context.storage, company_id, integration->id, provider, body.bank_id);
  if (provider == "tink") {
    const TinkClient client = parse_tink_credentials(sync_context);
    return {consent.id, tink_link_url(client, consent.state, *redirect_uri, market)};
  }
  const YapilyClient client = parse_yapily_credentials(sync_context);
  const YapilyAuthRequest request = request_yapily_authorisation(client, body.bank_id, *redirect_uri, limits);
  set_psd2_consent_request_id(context.storage, consent.id, request.id);
  return {consent.id, request.authorisation_url};
}

std::string complete_psd2_callback(const IntegrationsContext& context, const json::ConsentCallbackQuery& query,
                                   const ProviderLimits& limits) {
  std::optional<PendingConsent> consent;
  try {
    // The search turns database errors into IntegrationError, the type caught here. No row is
    // known yet, so nothing can be marked failed and only the log keeps the cause.
    consent = find_pending_consent(context.storage, query.state);
  } catch (const IntegrationError& e) {
    log()->error("PSD2 callback: state-lookup failed: {}", e.what());
    return kCallbackFailed;
  }
  if (!consent) {
    // The state comes from the browser: only a bounded piece of it reaches the log.
    log()->warn("PSD2 callback: unknown state {}", truncate_chars(query.state, 64));
    return kUnknownState;
  }
  return Completion(context, std::move(*consent), limits).run(query);
}

}  // namespace brevanto::integrations::providers
