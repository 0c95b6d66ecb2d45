/*
 * Serves the integrations of a company: listing, creating, changing, testing, syncing, matching
 * payouts and showing runs. A handler reads its input, settles the company and the caller's right
 * there, calls the integrations layer and, for create, update, delete and test, writes an audit
 * entry after success. Handlers that can meet an IntegrationError are registered through
 * answering, which turns it into an API error. Tests and manual syncs also share a process-wide
 * count of slots that limits how many wait on outside services at once.
 */
#include "api/routes/integrations/routes.h"

#include <atomic>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/integrations/psd2.h"
#include "audit/writer.h"
#include "integration_runs/sync.h"
#include "integrations/manage.h"
#include "integrations/provider_config_wire.h"
#include "integrations/providers/psd2/wire.h"
#include "integrations/providers/payments/settlements.h"
#include "integrations/providers/stripe/provider.h"
#include "integrations/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

using integrations::Integration;
using integrations::IntegrationError;
using IdQuery = json::IdCompanyQuery<std::string>;

// The handlers check this constant while the route table spells the same key out, so a change has
// to be made in both.
constexpr std::string_view kManage = "integration.manage";
// The limit list_runs passes on; a caller cannot choose another.
constexpr std::int64_t kRunsShown = 50;

// A test or a manual sync waits on the outside service for up to its time limit, holding a
// worker of the HTTP server (8) and the request's pooled database connection (5) meanwhile.
// At most this many wait at once, so the other requests always keep most of both; one more is
// refused at once rather than queued on a worker.
constexpr int kProviderCallSlots = 2;
// Shared by all requests of the process. It is atomic because worker threads take and return slots
// at the same time.
std::atomic<int> provider_calls{0};

// Holds one slot for as long as the object lives, so the slot comes back on a normal return and on
// an exception alike.
class ProviderCallSlot {
 public:
  ProviderCallSlot() {
    // fetch_add gives the count from before the addition. With two slots the first two callers see
    // 0 and 1 and go on; a third sees 2 and is refused.
    if (provider_calls.fetch_add(1) >= kProviderCallSlots) {
      // A constructor that throws never gets its destructor run, so the increment has to be undone
      // here; otherwise each refusal would use up a slot for good.
      provider_calls.fetch_sub(1);
      throw core::DomainError::rate_limited("error.rate_limited");
    }
  }
  ~ProviderCallSlot() { provider_calls.fetch_sub(1); }
  // A copy would return a slot in its destructor that it had never taken, and the count would
  // drift below the real number of calls.
  ProviderCallSlot(const ProviderCallSlot&) = delete;
  ProviderCallSlot& operator=(const ProviderCallSlot&) = delete;
};

// Dereferences the application's pointer without a test, so the integrations context has to be set
// before a request reaches these handlers.
const integrations::IntegrationsContext& context_of(const RequestContext& ctx) { return *ctx.app().integrations; }

// The handler with the integrations' errors answered as the API answers them.
Handler answering(Reply (*handler)(RequestContext&)) {
  // The function pointer is captured by value, so the returned handler stays valid after answering
  // has ended.
  return [handler](RequestContext& ctx) {
    try {
      return handler(ctx);
    } catch (const IntegrationError& e) {
      // Only IntegrationError is translated. A DomainError, such as the refusal of
      // ProviderCallSlot, passes through as it was thrown.
      throw integrations::integration_error_to_api(e);
    }
  };
}

// The company an id route works on, once the caller is seen to manage its integrations.
std::string managed_company(const RequestContext& ctx) {
  // Throws when the right is missing, so a handler that takes its company from here cannot go on
  // without it. It has to be called before the work starts.
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kManage);
  return ctx.company;
}

Reply list_integrations(RequestContext& ctx) {
  // Read only so that a malformed query is refused; the list itself is of ctx.company.
  query<json::CompanyQuery>(ctx);
  return json_reply(integrations::IntegrationList{integrations::list_integrations(ctx.app().storage, ctx.company)});
}

Reply show_integration(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const auto found = integrations::get_integration(ctx.app().storage, q.id, ctx.company);
  if (!found) throw IntegrationError::not_found(q.id);
  return json_reply(*found);
}

Reply list_runs(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  // list_integration_runs takes the integration's id but no company. This lookup is what ties the
  // id to the request's company, so without it the runs of another company's integration could be
  // listed.
  if (!integrations::get_integration(ctx.app().storage, q.id, ctx.company)) throw IntegrationError::not_found(q.id);
  return json_reply(
      integrations::IntegrationRunList{integrations::list_integration_runs(ctx.app().storage, q.id, kRunsShown)});
}

Reply list_providers(RequestContext& ctx) {
  const integrations::Registry& registry = *context_of(ctx).registry;
  integrations::ProviderList list;
  for (const std::string& id : integrations::provider_ids(registry)) {
    // An id without an entry in the map still gets a label key, put together from the id: "abc"
    // would give "integrations.provider.abc".
    auto it = registry.providers.find(id);
    list.providers.push_back(
        {id, it != registry.providers.end() ? it->second->label_key() : "integrations.provider." + id});
  }
  return json_reply(list);
}

Reply list_catalog(RequestContext& ctx) {
  const integrations::Registry& registry = *context_of(ctx).registry;
  integrations::CatalogList list;
  for (integrations::CatalogEntry& entry : integrations::build_catalog()) {
    // Worked out before the entry is moved into the list, because its kind may no longer be read
    // after the move.
    const bool in_registry = registry.providers.contains(entry.kind);
    list.items.push_back({std::move(entry), in_registry});
  }
  return json_reply(list);
}

Reply create_integration(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<integrations::IntegrationCreatePayload>(ctx);
  // The body may name the company, so the permission is checked for this resolved value and not
  // simply for ctx.company.
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManage);
  const Integration created = integrations::create_integration(context_of(ctx), company, body);
  // Written only once creation has returned, since the entry needs the new id. The details read
  // like "provider=stripe, name=Shop".
  audit_integration(ctx.app().storage, company, "create", created.id,
                    "provider=" + created.provider + ", name=" + created.name);
  return json_reply(created);
}

Reply update_integration(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const auto body = json_body<integrations::IntegrationUpdate>(ctx);
  const std::string company = managed_company(ctx);
  const Integration updated = integrations::update_integration(context_of(ctx), q.id, company, body);
  // No details are given, so the entry tells that the integration was updated but not which
  // fields.
  audit_integration(ctx.app().storage, company, "update", updated.id, std::nullopt);
  return json_reply(updated);
}

Reply delete_integration(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const std::string company = managed_company(ctx);
  // The id in the audit entry below comes from the query, as nothing is kept of the deleted
  // integration here.
  integrations::delete_integration(ctx.app().storage, q.id, company);
  audit_integration(ctx.app().storage, company, "delete", q.id, std::nullopt);
  return json_reply(integrations::IntegrationDeleted{});
}

Reply test_integration(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const std::string company = managed_company(ctx);
  {
    // The inner block ends the slot's life before the audit entry is written, so the slot is held
    // only during the call to the outside service.
    ProviderCallSlot slot;
    integrations::test_integration(context_of(ctx), q.id, company);
  }
  // Reached only when the test threw nothing, so "ok" is the one outcome this handler records.
  audit_integration(ctx.app().storage, company, "test", q.id, "ok");
  return json_reply(json::StatusReply<"ok">{});
}

Reply sync_integration(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const std::string company = managed_company(ctx);
  // Lives until the handler returns, so the slot stays taken for the whole sync, the building of
  // the reply included.
  ProviderCallSlot slot;
  return json_reply(
      integration_runs::sync_integration(context_of(ctx), q.id, company, integration_runs::kTriggerManual));
}

// Completes the integration's payout drafts whose bank line has been imported since.
Reply match_payouts(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const std::string company = managed_company(ctx);
  // Loaded first because the matching needs both the provider and its stored settings.
  const auto found = integrations::get_integration(ctx.app().storage, q.id, company);
  if (!found) throw IntegrationError::not_found(q.id);
  // The provider decides both the matcher and the type its settings are read as: "stripe" uses
  // StripePayoutConfig, and any other value goes to the settlement matcher with
  // MollieSettlementConfig.
  const std::int64_t matched =
      found->provider == "stripe"
          ? integrations::providers::match_stripe_payouts(
                ctx.app().storage, q.id, company,
                integrations::config_view<integrations::StripePayoutConfig>(found->config))
          : integrations::providers::match_mollie_settlements(
                ctx.app().storage, q.id, company,
                integrations::config_view<integrations::MollieSettlementConfig>(found->config));
  return json_reply(integrations::PayoutsMatched{matched});
}

}  // namespace

// The word becomes part of the audit action: "create" is recorded as "integration.create". It
// stands outside the unnamed namespace, so other sources can call it too.
void audit_integration(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& word,
                       const std::string& integration_id, const std::optional<std::string>& details) {
  audit::insert_audit_log(storage, company_id, "integration." + word, "integration", integration_id, details);
}

// A handler that can throw IntegrationError has to be registered through answering, or the error
// leaves untranslated. The provider and catalogue lists are registered bare, as they only read the
// registry and the catalogue. The consent callback is kPublic and needs no permission here,
// because the browser arrives from the bank.
RouteGroup integrations_routes() {
  RouteGroup group;
  group
      .get("/", kMember, answering(list_integrations),
           operation("listIntegrations", "List a company's integrations by provider and name")
               .reads<json::CompanyQuery>()
               .answers<integrations::IntegrationList>())
      .post("/", needs("integration.manage"), answering(create_integration),
            operation("createIntegration", "Connect a company to an outside service of the catalogue")
                .reads<json::CompanyQuery, integrations::IntegrationCreatePayload>()
                .answers<integrations::Integration>())
      .get("/providers", kAnyUser, list_providers,
           operation("listIntegrationProviders", "List the providers this server has a client for")
               .answers<integrations::ProviderList>())
      .get("/catalog", kAnyUser, list_catalog,
           operation("listIntegrationCatalog", "List the kinds of integration with their credential and settings forms")
               .answers<integrations::CatalogList>())
      .get("/get", kMember, answering(show_integration),
           operation("getIntegration", "Show one integration, without its credentials")
               .reads<IdQuery>()
               .answers<integrations::Integration>())
      .post("/update", needs("integration.manage"), answering(update_integration),
            operation("updateIntegration", "Change an integration's name, switches, credentials or settings")
                .reads<IdQuery, integrations::IntegrationUpdate>()
                .answers<integrations::Integration>())
      .post("/delete", needs("integration.manage"), answering(delete_integration),
            operation("deleteIntegration", "Delete an integration with its run history")
                .reads<IdQuery>()
                .answers<integrations::IntegrationDeleted>())
      .post("/test", needs("integration.manage"), answering(test_integration),
            operation("testIntegration", "Try an integration's credentials on its outside service")
                .reads<IdQuery>()
                .answers<json::StatusReply<"ok">>()
                .refuses(429, "two calls to outside services wait already (error.rate_limited)"))
      .post("/sync", needs("integration.manage"), answering(sync_integration),
            operation("syncIntegration", "Fetch what is new at the outside service now")
                .reads<IdQuery>()
                .answers<integrations::SyncOutcome>()
                .refuses(429, "two calls to outside services wait already (error.rate_limited)")
                .refuses(422, kBooksCannotTake))
      .post("/match-payouts", needs("integration.manage"), answering(match_payouts),
            operation("matchIntegrationPayouts", "Complete the payout drafts whose bank line has been imported since")
                .reads<IdQuery>()
                .answers<integrations::PayoutsMatched>())
      .get("/runs", kMember, answering(list_runs),
           operation("listIntegrationRuns", "List an integration's latest runs, newest first")
               .reads<IdQuery>()
               .answers<integrations::IntegrationRunList>())
      .post("/psd2/start-consent", needs("integration.manage"), answering(start_psd2_consent),
            operation("startPsd2Consent", "Start a bank's consent for a PSD2 integration: where to send the user")
                .reads<integrations::providers::StartConsentBody>()
                .answers<integrations::providers::StartedConsent>())
      .get("/psd2/callback", kPublic, psd2_callback,
           operation("completePsd2Consent", "The bank's return from a consent: on to the integrations page")
               .reads<json::ConsentCallbackQuery>()
               .answers_empty(303, {{"location", "the integrations page, its query \"psd2\" the message key of "
                                                 "the outcome"}}));
  return group;
}

}  // namespace brevanto::api
