/*
 * Checks a Pipedrive account and imports its organisations as CRM relations. Each provider call
 * builds a PipedriveCall, which settles token and base address first and then sends its requests
 * through one get function that masks the token in errors. A sync walks the pages in order,
 * handing each usable organisation to the upsert before it requests the next page, and returns the
 * tally of those results.
 */
#include "integrations/providers/pipedrive/provider.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "integrations/catalog.h"
#include "integrations/provider_config_wire.h"
#include "integrations/providers/json_fields.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

// Serves as both the limit and the step of the start offset, so page 2 begins at 1000. If the two
// differed, pages would overlap or leave gaps.
constexpr std::uint64_t kPipedrivePageSize = 500;
// A bound on one sync's pages (500 organisations each); a service that keeps saying "more"
// is cut off.
constexpr std::uint64_t kPipedriveMaxPages = 10'000;

// Follows the DNS limits for one label: 1 to 63 characters and no hyphen at either end. The ranges
// are spelled out so that the locale plays no part and non-ASCII bytes fail.
bool is_domain_label(std::string_view text) {
  const auto label_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  };
  return !text.empty() && text.size() <= 63 && text.front() != '-' && text.back() != '-' &&
         std::all_of(text.begin(), text.end(), label_char);
}

// Made for a single test or sync. It holds context and limits by reference, so both must outlive
// it; the settings are its own.
class PipedriveCall {
 public:
  PipedriveCall(const SyncContext& context, const ProviderLimits& limits)
      : context_(context), limits_(limits), settings_(pipedrive_settings(context.config, context.credentials)) {}

  void test() const {
    const net::Response answer = get("/users/me", "");
    if (is_success(answer.status)) return;
    if (answer.status == 401) throw IntegrationError(Kind::InvalidCredentials, "Pipedrive wees het API-token af (401)");
    throw provider_error("Pipedrive", "/users/me", answer, settings_.api_token);
  }

  SyncOutcome sync() const {
    CrmTally tally;
    for (std::uint64_t page = 0;; ++page) {
      // Throws where the other exits break, so a sync that was cut off is not reported as a
      // complete one.
      if (page == kPipedriveMaxPages) {
        throw IntegrationError(Kind::Provider,
                               "Pipedrive /organizations has more than " + std::to_string(kPipedriveMaxPages) + " pages");
      }
      const net::Response answer =
          get("/organizations", "&start=" + std::to_string(page * kPipedrivePageSize) + "&limit=" + std::to_string(kPipedrivePageSize));
      if (!is_success(answer.status)) throw provider_error("Pipedrive", "/organizations", answer, settings_.api_token);
      const Json body = parse_answer(answer, settings_.api_token);
      const auto data = body.is_object() ? body.find("data") : body.end();
      // An empty page ends the loop even when the service still announces more. A body that is no
      // object arrives here as end() and stops it too.
      if (data == body.end() || !data->is_array() || data->empty()) break;
      for (const Json& organisation : *data) {
        // An organisation without a usable id or name is passed over and does not enter the tally.
        if (const std::optional<CrmRelation> record = pipedrive_relation(organisation)) {
          tally.add(upsert_crm_relation(context_, "pipedrive", *record));
        }
      }
      const Json::json_pointer more("/additional_data/pagination/more_items_in_collection");
      // The contains test must come first, since at() throws on a missing path. Only a JSON true
      // continues; 1 or "true" ends the sync.
      if (!body.contains(more) || body.at(more) != Json(true)) break;
    }
    return tally.outcome();
  }

 private:
  // The token rides in the query; neither its plain nor its encoded form may reach an error text.
  net::Response get(const std::string& path, const std::string& more_query) const {
    // Encoding can change the token, for instance "+" into "%2B", and a search for the plain form
    // would then miss it in an error that quotes the URL.
    const std::string encoded = percent_encode(settings_.api_token);
    const ProviderClient client = provider_http_client(limits_, settings_.base.is_fixed, context_.address_check);
    try {
      return provider_get(client, settings_.base.url + path + "?api_token=" + encoded + more_query, {},
                          settings_.api_token);
    } catch (const IntegrationError& e) {
      std::string text = e.detail();
      // An empty search text would match at every position and the loop would never finish, hence
      // the test on encoded.
      for (std::size_t at = text.find(encoded); !encoded.empty() && at != std::string::npos;
           at = text.find(encoded, at)) {
        text.replace(at, encoded.size(), "***");
      }
      // Keeps the kind, so callers can still tell the failures apart; only the text changes.
      throw IntegrationError(e.kind(), text);
    }
  }

  const SyncContext& context_;
  const ProviderLimits& limits_;
  PipedriveSettings settings_;
};

}  // namespace

// The token is required first, even with a mock address. An allowed mock address then wins, and
// company_domain is not looked at.
PipedriveSettings pipedrive_settings(const nlohmann::ordered_json& config, const nlohmann::ordered_json& credentials) {
  std::string token = required_credential(credentials, "api_token");
  if (std::optional<std::string> mock = allowed_mock_base_url(config)) {
    return {std::move(token), {std::move(*mock), false}};
  }
  const PipedriveConfig view = config_view<PipedriveConfig>(config);
  if (!view.company_domain || view.company_domain->empty()) throw IntegrationError::config("company_domain missing");
  // The subdomain of the account, and nothing more: no dot, slash, port or space.
  if (!is_domain_label(*view.company_domain)) throw IntegrationError::config("company_domain is not a domain label");
  return {std::move(token), {"https://" + *view.company_domain + ".pipedrive.com/api/v1", true}};
}

// Only id and name decide whether there is a record; the remaining members are optional. Email and
// phone are read as lists, website and address as plain text.
std::optional<CrmRelation> pipedrive_relation(const nlohmann::ordered_json& organisation) {
  if (!organisation.is_object()) return std::nullopt;
  const auto id = organisation.find("id");
  const std::optional<std::string> external_id = id != organisation.end() ? int64_text(*id) : std::nullopt;
  std::optional<std::string> name = text_member(organisation, "name");
  if (!external_id || !name) return std::nullopt;
  CrmRelation record;
  record.external_id = *external_id;
  record.name = std::move(*name);
  record.email = first_list_value(organisation, "email");
  record.telephone = first_list_value(organisation, "phone");
  record.website = text_member(organisation, "website");
  record.street = text_member(organisation, "address");
  return record;
}

std::vector<FieldSpec> PipedriveProvider::credential_fields() const {
  return {with_placeholder(
      with_help(password_field("api_token", "integrations.field.api_token"), "integrations.help.pipedrive_api_token"),
      "Pipedrive API-token")};
}

std::vector<FieldSpec> PipedriveProvider::config_fields() const {
  return {with_placeholder(with_help(text_field("company_domain", "integrations.field.company_domain"),
                                     "integrations.help.pipedrive_company_domain"),
                           "uwbedrijf")};
}

// Missing or unusable settings throw while the call object is being built, before a request is
// sent.
void PipedriveProvider::test(const SyncContext& context) const { PipedriveCall(context, limits_).test(); }

SyncOutcome PipedriveProvider::sync(const SyncContext& context) const { return PipedriveCall(context, limits_).sync(); }

}  // namespace brevanto::integrations::providers
