/*
 * Reads HubSpot companies page by page and upserts each usable one as a relation. A short-lived
 * call object holds the token and base address for one test or sync, and its requests all go
 * through one helper. The sync follows the "after" token of each answer until a page has no
 * results or names no next page. Each upsert commits by itself, so a failure on a later page
 * leaves the companies of earlier pages stored.
 */
#include "integrations/providers/hubspot/provider.h"

#include <set>

#include <nlohmann/json.hpp>

#include "integrations/catalog.h"
#include "integrations/provider_config_wire.h"
#include "integrations/providers/json_fields.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

// HubSpot returns only the properties asked for, so a property read in hubspot_relation must also
// be listed here, or it would look absent for every company.
constexpr std::string_view kCompaniesPage =
    "/crm/v3/objects/companies?limit=100&properties=name,domain,phone,city,country,zip,address,vat_id";
// A bound on one sync's pages (100 companies each).
constexpr int kHubSpotMaxPages = 10'000;

// The property's text when it is a non-empty text.
std::optional<std::string> filled(const Json& properties, const char* name) {
  std::optional<std::string> value = text_member(properties, name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Keeps references to the context and the limits, so it must not outlive them; the provider's
// methods use it as a temporary within one statement.
class HubSpotCall {
 public:
  HubSpotCall(const SyncContext& context, const ProviderLimits& limits)
      : context_(context),
        limits_(limits),
        token_(required_credential(context.credentials, "access_token")),
        base_(hubspot_base_url(context.config)) {}

  void test() const {
    const net::Response answer = get("/account-info/v3/details");
    if (is_success(answer.status)) return;
    if (answer.status == 401)
      throw IntegrationError(Kind::InvalidCredentials, "HubSpot wees het access-token af (401)");
    throw provider_error("HubSpot", "/account-info", answer, token_);
  }

  SyncOutcome sync() const {
    CrmTally tally;
    std::optional<std::string> after;
    // The first page counts as the empty token: a next token that is empty asks for it again.
    std::set<std::string> tokens_used{""};
    for (int page = 0;; ++page) {
      // Checked before the request, so at most 10,000 pages are fetched. An account with exactly
      // that many ends through a break below and does not reach this error.
      if (page == kHubSpotMaxPages) {
        throw IntegrationError(Kind::Provider,
                               "HubSpot /companies has more than " + std::to_string(kHubSpotMaxPages) + " pages");
      }
      std::string path_and_query(kCompaniesPage);
      if (after) path_and_query += "&after=" + percent_encode(*after);
      const net::Response answer = get(path_and_query);
      if (!is_success(answer.status)) throw provider_error("HubSpot", "/companies", answer, token_);
      const Json body = parse_answer(answer, token_);
      const auto results = body.is_object() ? body.find("results") : body.end();
      // An answer without a usable "results" array ends the sync normally, as an empty page does,
      // even if it names a next page.
      if (results == body.end() || !results->is_array() || results->empty()) break;
      for (const Json& company : *results) {
        // Companies without a text id or name are skipped and appear in neither the synced nor the
        // missing count.
        if (const std::optional<CrmRelation> record = hubspot_relation(company)) {
          tally.add(upsert_crm_relation(context_, "hubspot", *record));
        }
      }
      const Json::json_pointer next("/paging/next/after");
      if (!body.contains(next) || !body.at(next).is_string()) break;
      after = body.at(next).get<std::string>();
      // A service that hands back a token already used would keep the sync going round.
      if (!tokens_used.insert(*after).second) {
        throw IntegrationError(Kind::Provider, "HubSpot /companies returned a page token that was already used");
      }
    }
    return tally.outcome();
  }

 private:
  net::Response get(const std::string& path_and_query) const {
    // The client serves one request, so each page gets its own.
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
    return provider_get(client, base_.url + path_and_query, {"Authorization: Bearer " + token_}, token_);
  }

  const SyncContext& context_;
  const ProviderLimits& limits_;
  std::string token_;
  ProviderBase base_;
};

}  // namespace

ProviderBase hubspot_base_url(const nlohmann::ordered_json& config) {
  return provider_base_url(config, kHubSpotApi, MockBase::AnyStringReplaces);
}

std::optional<CrmRelation> hubspot_relation(const nlohmann::ordered_json& company) {
  if (!company.is_object()) return std::nullopt;
  std::optional<std::string> id = text_member(company, "id");
  const auto properties = company.find("properties");
  // A numeric id counts as absent here, since text_member accepts only strings.
  if (!id || properties == company.end()) return std::nullopt;
  std::optional<std::string> name = text_member(*properties, "name");
  if (!name) return std::nullopt;
  CrmRelation record;
  record.external_id = std::move(*id);
  // An empty name is kept as an empty text, unlike the fields below, where filled turns an empty
  // text into an absent value so that the update leaves the column alone.
  record.name = std::move(*name);
  record.telephone = filled(*properties, "phone");
  record.website = filled(*properties, "domain");
  record.street = filled(*properties, "address");
  record.city = filled(*properties, "city");
  record.postal_code = filled(*properties, "zip");
  record.country = filled(*properties, "country");
  record.tax_ident = filled(*properties, "vat_id");
  return record;
}

std::vector<FieldSpec> HubSpotProvider::credential_fields() const {
  return {with_placeholder(with_help(password_field("access_token", "integrations.field.access_token"),
                                     "integrations.help.hubspot_access_token"),
                           "pat-...")};
}

void HubSpotProvider::test(const SyncContext& context) const { HubSpotCall(context, limits_).test(); }

SyncOutcome HubSpotProvider::sync(const SyncContext& context) const { return HubSpotCall(context, limits_).sync(); }

}  // namespace brevanto::integrations::providers
