/*
 * Connects to a bank data service: it starts consents and reads an account's transactions for the
 * shared PSD2 sync. Each operation works from a YapilyClient, which carries the credentials, the
 * base address and the connection rules together. The sync gives run_psd2_sync a callback that
 * fetches one page for a consent, token and cursor. Each answer becomes a Psd2Page, where unusable
 * elements are dropped and a next cursor is set only when the answer names one.
 */
#include "integrations/providers/yapily/provider.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/uuid.h"
#include "integrations/providers/psd2/http.h"
#include "json/float_text.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

// The value at a JSON pointer; nothing when the pointer leads nowhere.
const Json* value_at(const Json& value, const char* pointer) {
  // The result points into the given document and is valid only as long as that lives. A member
  // holding JSON null is found and gives a non-null pointer, so callers still check the type.
  const Json::json_pointer at(pointer);
  return value.contains(at) ? &value.at(at) : nullptr;
}

// A JSON number as the decimal it was written as (its shortest round-trip text, so 12.34 stays
// 12.34 rather than the binary value's 12.3399999...); nothing when infinite or too large.
std::optional<core::Decimal> decimal_of_number(const Json& number) {
  // Integers go by their digits and never through a double, which cannot hold every integer above
  // 2^53: 9007199254740993 would turn into 9007199254740992.
  if (number.is_number_integer()) return core::Decimal::parse_wire(number.dump());
  const double value = number.get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return core::Decimal::parse_wire_rounded(json::format_f64(value));
}

// A text that reads as a floating-point number ("7.25", "-3", "1e2"; not "7,25").
std::optional<core::Decimal> decimal_of_text(const std::string& text) {
  // from_chars ignores the locale and stops at the first character that does not fit. For "7,25"
  // it reads 7 and stops at the comma, so only the comparison with the end of the text rejects it.
  // It also accepts "inf" and "nan", which the finite check keeps out.
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  // The double above serves to check the form. The exact text is tried first, and the rounded
  // value is used only when parse_wire does not take that text.
  if (std::optional<core::Decimal> exact = core::Decimal::parse_wire(text)) return exact;
  return core::Decimal::parse_wire_rounded(json::format_f64(value));
}

// A nested number wins. Otherwise a top-level text is accepted in any case, but a top-level number
// only when the nested member is absent. So a nested "12.50" beside a top-level 12.5 gives
// nothing, while beside a top-level "12.50" it gives 12.50.
std::optional<core::Decimal> yapily_amount(const Json& element) {
  const Json* nested = value_at(element, "/transactionAmount/amount");
  if (nested != nullptr && nested->is_number()) return decimal_of_number(*nested);
  const auto top = element.find("amount");
  if (top == element.end()) return std::nullopt;
  if (top->is_number() && nested == nullptr) return decimal_of_number(*top);
  if (top->is_string()) return decimal_of_text(top->get_ref<const std::string&>());
  return std::nullopt;
}

// The first member that is present (not the first that is a text), as text; else empty.
std::string first_present_yapily_text(const Json& element, const char* first, const char* second) {
  // With "description" null and "reference" filled, the result is empty: the second member is
  // looked up only when the first is missing.
  auto it = element.find(first);
  if (it == element.end()) it = element.find(second);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Copies what it needs, so the client does not depend on the context's credentials object
// afterwards. It throws at the first missing credential, before the address is looked at.
YapilyClient parse_yapily_credentials(const SyncContext& context) {
  YapilyClient client;
  client.application_id = required_credential(context.credentials, "application_id");
  client.application_secret = required_credential(context.credentials, "application_secret");
  const ProviderBase base = provider_base_url(context.config, kYapilyApi, MockBase::AnyStringReplaces);
  // The address and its fixed flag come from the same lookup and must stay together, since the
  // flag is later passed to the HTTP client that requests this address.
  client.base_url = base.url;
  client.fixed_base = base.is_fixed;
  client.address_check = context.address_check;
  return client;
}

std::string yapily_basic_auth(const YapilyClient& client) {
  return "Basic " + core::base64_encode(client.application_id + ":" + client.application_secret);
}

// Makes one POST and returns only when the reply holds both the id and the address as texts;
// anything else ends in an IntegrationError, so a caller never gets half a request.
YapilyAuthRequest request_yapily_authorisation(const YapilyClient& client, const std::string& institution_id,
                                               const std::string& callback, const ProviderLimits& limits) {
  const Secrets secrets{client.application_secret};
  Json body = Json::object();
  // A fresh random user id for every consent start. It is not returned, so a caller that needs it
  // later would have to have it added to the result.
  body["applicationUserId"] = "brevanto-" + core::new_uuid_simple();
  body["institutionId"] = institution_id;
  body["callback"] = callback;
  const ProviderClient http = provider_http_client(limits, client.fixed_base, client.address_check);
  // The replace handler matters for institution_id and callback: with the default handler, dump()
  // throws on invalid UTF-8, whereas here the bad bytes become the replacement character.
  const net::Response answer = psd2_fetch(
      http,
      {"POST", client.base_url + "/account-auth-requests",
       {"Authorization: " + yapily_basic_auth(client), "Content-Type: application/json"},
       body.dump(-1, ' ', false, Json::error_handler_t::replace)},
      secrets);
  if (!is_success(answer.status)) throw psd2_provider_error("Yapily", "/account-auth-requests", answer, secrets);
  const Json reply = psd2_answer_json(answer, secrets);
  // value_at accepts a reply of any shape, so a missing "data" object leads to the Provider error
  // below rather than a JSON exception.
  const Json* id = value_at(reply, "/data/id");
  if (id == nullptr || !id->is_string()) throw IntegrationError(Kind::Provider, "no data.id in response");
  const Json* url = value_at(reply, "/data/authorisationUrl");
  if (url == nullptr || !url->is_string()) throw IntegrationError(Kind::Provider, "no authorisationUrl");
  return {id->get<std::string>(), url->get<std::string>()};
}

// A missing text id or unusable amount rejects the element. Description, date and counterparty are
// optional and do not.
std::optional<Psd2Transaction> parse_yapily_transaction(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = element.find("id");
  if (id == element.end() || !id->is_string()) return std::nullopt;
  std::optional<core::Decimal> amount = yapily_amount(element);
  if (!amount) return std::nullopt;

  Psd2Transaction transaction;
  transaction.id = id->get<std::string>();
  transaction.amount = *amount;
  transaction.description = first_present_yapily_text(element, "description", "reference");
  transaction.date = first_present_yapily_text(element, "date", "bookingDateTime");
  // The payer is consulted only when the payee name is absent. A payee name that is present but
  // null leaves the counterparty unset, even if a payer name exists.
  const Json* name = value_at(element, "/payeeDetails/name");
  if (name == nullptr) name = value_at(element, "/payerDetails/name");
  if (name != nullptr && name->is_string()) transaction.counterparty = name->get<std::string>();
  return transaction;
}

// An answer that is not an object gives an empty page without a next cursor. Dropped elements do
// not affect the cursor, so a page can have no transactions and still point onwards.
Psd2Page yapily_transactions_page(const Json& answer) {
  Psd2Page page;
  if (!answer.is_object()) return page;
  const auto list = answer.find("data");
  if (list != answer.end() && list->is_array()) {
    for (const Json& element : *list) {
      if (std::optional<Psd2Transaction> transaction = parse_yapily_transaction(element)) {
        page.transactions.push_back(std::move(*transaction));
      }
    }
  }
  const Json* next = value_at(answer, "/meta/pagination/next");
  // An empty text counts as no further page; kept, it would lead to a request with an empty cursor
  // parameter.
  if (next != nullptr && next->is_string() && !next->get_ref<const std::string&>().empty()) {
    page.next = next->get<std::string>();
  }
  return page;
}

std::vector<FieldSpec> YapilyProvider::credential_fields() const {
  // The values fill FieldSpec by position: id, label, help, kind, options, required, placeholder.
  // A member inserted in the middle of that struct would shift them.
  return {{"application_id", "integrations.field.application_id", std::nullopt, FieldKind::Text, {}, true,
           std::nullopt},
          {"application_secret", "integrations.field.application_secret", std::nullopt, FieldKind::Password, {}, true,
           std::nullopt}};
}

void YapilyProvider::test(const SyncContext& context) const {
  const YapilyClient client = parse_yapily_credentials(context);
  const Secrets secrets{client.application_secret};
  const ProviderClient http = provider_http_client(limits_, client.fixed_base, client.address_check);
  const net::Response answer =
      psd2_fetch(http, {"GET", client.base_url + "/me", {"Authorization: " + yapily_basic_auth(client)}, {}}, secrets);
  if (is_success(answer.status)) return;
  if (answer.status == 401) throw IntegrationError(Kind::InvalidCredentials, "Yapily wees de application credentials af (401)");
  throw psd2_provider_error("Yapily", "/me", answer, secrets);
}

SyncOutcome YapilyProvider::sync(const SyncContext& context) const {
  const YapilyClient client = parse_yapily_credentials(context);
  // The callback captures the client by reference, so it may run only while this call is active.
  return run_psd2_sync(context, "yapily", [&](const ActiveConsent& consent, const std::string& token,
                                               const std::optional<std::string>& cursor) {
    std::string url = client.base_url + "/accounts/" + percent_encode(consent.bank_id) + "/transactions?limit=100";
    if (cursor) url += "&cursor=" + percent_encode(*cursor);
    // Both values travel in the request headers, so both are listed for the fetch, the error text
    // and the JSON parsing.
    const Secrets secrets{token, client.application_secret};
    const ProviderClient http = provider_http_client(limits_, client.fixed_base, client.address_check);
    const net::Response answer = psd2_fetch(
        http, {"GET", url, {"Authorization: " + yapily_basic_auth(client), "consent: " + token}, {}}, secrets);
    if (!is_success(answer.status)) throw psd2_provider_error("Yapily", "/transactions", answer, secrets);
    return yapily_transactions_page(psd2_answer_json(answer, secrets));
  });
}

}  // namespace brevanto::integrations::providers
