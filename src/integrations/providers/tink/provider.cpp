/*
 * Builds the browser address for a bank consent, trades the returned code for an access token and
 * reads transactions page by page. The client struct carries credentials and addresses from the
 * context to these steps, so a missing credential stops both the test and the sync before any
 * request is made. The sync hands the shared PSD2 run a function that fetches one page, checks its
 * status and parses the JSON into transactions and a token for the next page. An element that
 * cannot be read is left out without failing its page.
 */
#include "integrations/providers/tink/provider.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "integrations/providers/psd2/http.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kScope = "&scope=accounts:read,transactions:read";
constexpr int kDefaultScale = 2;

// The text at a JSON pointer, when the value there is a text.
const std::string* text_at(const Json& value, const char* pointer) {
  const Json::json_pointer at(pointer);
  // at() throws for a path that does not exist, so contains() has to come first. The returned
  // pointer refers into the caller's JSON and is valid only as long as that value lives.
  if (!value.contains(at)) return nullptr;
  const Json& found = value.at(at);
  return found.is_string() ? &found.get_ref<const std::string&>() : nullptr;
}

// An optional sign ("-" only where allowed), then decimal digits only, within the type's range.
template <class Int>
std::optional<Int> read_integer(std::string_view text, bool minus_allowed) {
  std::size_t digits_from = 0;
  if (!text.empty() && (text.front() == '+' || (minus_allowed && text.front() == '-'))) digits_from = 1;
  const std::string_view digits = text.substr(digits_from);
  // Checking the digits first rejects a lone sign, a second sign as in "+-5", spaces and decimal
  // points: "-1050" reads as -1050 where a minus is allowed, "10.50" gives nothing.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The digits are known to be non-empty here, so text has a first character to look at.
  const std::string_view read = text.front() == '+' ? digits : text;  // from_chars takes "-" but not "+"
  Int value{};
  const auto [end, error] = std::from_chars(read.data(), read.data() + read.size(), value);
  // A number too large for the type ends here: its digits are fine, but from_chars reports it as
  // out of range.
  if (error != std::errc() || end != read.data() + read.size()) return std::nullopt;
  return value;
}

}  // namespace

TinkClient parse_tink_credentials(const SyncContext& context) {
  TinkClient client;
  client.client_id = required_credential(context.credentials, "client_id");
  client.client_secret = required_credential(context.credentials, "client_secret");
  const ProviderBase api = provider_base_url(context.config, kTinkApi, MockBase::AnyStringReplaces);
  client.fixed_base = api.is_fixed;
  client.address_check = context.address_check;
  client.api_base = api.url;
  // With a replaced address the browser page is served from there too, so the whole consent flow
  // stays on one host.
  client.link_base = api.is_fixed ? std::string(kTinkLink) : api.url;
  return client;
}

std::string tink_link_url(const TinkClient& client, std::string_view state, std::string_view redirect_uri,
                          std::string_view market) {
  // The scope is appended as it stands because it brings its own "&scope=" and its ":" and "," may
  // appear in a query. The caller's values are encoded, so an "&" inside one cannot start a new
  // parameter.
  return client.link_base + "/authorize/?client_id=" + percent_encode(client.client_id) +
         "&redirect_uri=" + percent_encode(redirect_uri) + "&market=" + percent_encode(market) +
         "&state=" + percent_encode(state) + std::string(kScope);
}

std::string exchange_tink_code(const TinkClient& client, const std::string& code, const std::string& redirect_uri,
                               const ProviderLimits& limits) {
  const Secrets secrets{client.client_secret, code};
  const ProviderClient http = provider_http_client(limits, client.fixed_base, client.address_check);
  const std::string body = "code=" + percent_encode(code) + "&client_id=" + percent_encode(client.client_id) +
                           "&client_secret=" + percent_encode(client.client_secret) +
                           "&grant_type=authorization_code&redirect_uri=" + percent_encode(redirect_uri);
  const net::Response answer =
      psd2_fetch(http, {"POST", client.api_base + "/api/v1/oauth/token",
                        {"Content-Type: application/x-www-form-urlencoded"}, body},
                 secrets);
  // The status is checked before the body is parsed, so an error answer that is not JSON is still
  // reported with its status.
  if (!is_success(answer.status)) throw psd2_provider_error("Tink", "token-exchange", answer, secrets);
  const Json reply = psd2_answer_json(answer, secrets);
  // A reply that is no object takes the end iterator, so an array or a plain text ends in the same
  // error as an object without the member.
  const auto token = reply.is_object() ? reply.find("access_token") : reply.end();
  if (token == reply.end() || !token->is_string()) {
    throw IntegrationError(IntegrationError::Kind::Provider, "no access_token in response");
  }
  return token->get<std::string>();
}

std::optional<Psd2Transaction> parse_tink_transaction(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = element.find("id");
  if (id == element.end() || !id->is_string()) return std::nullopt;

  const std::string* unscaled_text = text_at(element, "/amount/value/unscaledValue");
  if (unscaled_text == nullptr) return std::nullopt;
  const std::optional<std::int64_t> unscaled = read_integer<std::int64_t>(*unscaled_text, true);
  if (!unscaled) return std::nullopt;
  // The amount is an integer plus a number of decimal places: "1050" with scale "2" is 10.50, with
  // scale "0" it is 1050. An absent scale, or one that is no plain number such as "-1", keeps the
  // default of 2.
  int scale = kDefaultScale;
  if (const std::string* scale_text = text_at(element, "/amount/value/scale")) {
    if (const std::optional<std::uint32_t> read = read_integer<std::uint32_t>(*scale_text, false)) {
      // Beyond the decimal type's 28 places the amount cannot be held: the line is left out.
      if (*read > static_cast<std::uint32_t>(core::Decimal::kMaxScale)) return std::nullopt;
      scale = static_cast<int>(*read);
    }
  }

  Psd2Transaction transaction;
  transaction.id = id->get<std::string>();
  transaction.amount = core::Decimal::from_parts(*unscaled, scale);
  // The nested text is preferred and the flat member is the fallback; the booked date below
  // follows the same pattern. A nested text that is present but empty still counts as found.
  if (const std::string* display = text_at(element, "/descriptions/display")) {
    transaction.description = *display;
  } else {
    transaction.description = text_or_empty(element, "description");
  }
  if (const std::string* booked = text_at(element, "/dates/booked")) {
    transaction.date = *booked;
  } else {
    transaction.date = text_or_empty(element, "date");
  }
  if (const std::string* reference = text_at(element, "/identifiers/providerTransactionId")) {
    transaction.counterparty = *reference;
  } else if (const std::string* payer = text_at(element, "/counterparties/payer/name")) {
    transaction.counterparty = *payer;
  }
  return transaction;
}

Psd2Page tink_transactions_page(const Json& answer) {
  Psd2Page page;
  if (!answer.is_object()) return page;
  const auto list = answer.find("transactions");
  if (list != answer.end() && list->is_array()) {
    for (const Json& element : *list) {
      // Skipped elements leave no trace in the page, so it can hold fewer transactions than the
      // answer listed, or none, and still name a next page.
      if (std::optional<Psd2Transaction> transaction = parse_tink_transaction(element)) {
        page.transactions.push_back(std::move(*transaction));
      }
    }
  }
  const std::string next = text_or_empty(answer, "nextPageToken");
  // An empty token means the same as an absent one: next stays unset, so it is not mistaken for a
  // further page.
  if (!next.empty()) page.next = next;
  return page;
}

std::vector<FieldSpec> TinkProvider::credential_fields() const {
  return {{"client_id", "integrations.field.client_id", std::nullopt, FieldKind::Text, {}, true, std::nullopt},
          {"client_secret", "integrations.field.client_secret", std::nullopt, FieldKind::Password, {}, true,
           std::nullopt}};
}

// Called for its exceptions alone; the client it builds is dropped.
void TinkProvider::test(const SyncContext& context) const { parse_tink_credentials(context); }

SyncOutcome TinkProvider::sync(const SyncContext& context) const {
  const TinkClient client = parse_tink_credentials(context);
  // Called for one page of one consent at a time. It borrows client and this object by reference,
  // which is sound only while it runs within this call, so it must not be kept for later use.
  return run_psd2_sync(context, "tink", [&](const ActiveConsent& consent, const std::string& token,
                                             const std::optional<std::string>& cursor) {
    std::string url = client.api_base + "/data/v2/transactions?accountIdIn=" + percent_encode(consent.bank_id) +
                      "&pageSize=100";
    // The first page is asked for without a token. Later ones repeat the same account and page
    // size and add the token, encoded because it is free text from the service.
    if (cursor) url += "&pageToken=" + percent_encode(*cursor);
    const Secrets secrets{token, client.client_secret};
    const ProviderClient http = provider_http_client(limits_, client.fixed_base, client.address_check);
    const net::Response answer = psd2_fetch(http, {"GET", url, {"Authorization: Bearer " + token}, {}}, secrets);
    if (!is_success(answer.status)) throw psd2_provider_error("Tink", "/transactions", answer, secrets);
    return tink_transactions_page(psd2_answer_json(answer, secrets));
  });
}

}  // namespace brevanto::integrations::providers
