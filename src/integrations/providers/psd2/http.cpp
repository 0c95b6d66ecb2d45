/*
 * Sends the requests of the PSD2 clients and turns what goes wrong into an IntegrationError.
 * Transport errors, refused requests and unreadable JSON all have their foreign text passed
 * through the same redaction before it enters the message.
 */
#include "integrations/providers/psd2/http.h"

#include <nlohmann/json.hpp>

namespace brevanto::integrations::providers {
namespace {

constexpr std::string_view kRedactedHeader = "***";

}  // namespace

std::string redact_secrets(std::string text, const Secrets& secrets) {
  for (const std::string_view secret : secrets) {
    // An empty text is found at every position, so the loop below would insert markers without
    // end.
    if (secret.empty()) continue;
    // The search goes on after the inserted marker, so it ends even for a secret made of
    // asterisks: "*" in "a*b" gives "a***b" and the next search starts at "b".
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedactedHeader.size())) {
      text.replace(at, secret.size(), kRedactedHeader);
    }
  }
  return text;
}

net::Response psd2_fetch(const ProviderClient& client, net::Request request, const Secrets& secrets) {
  try {
    return net::fetch(request, client.options);
  } catch (const net::Error& e) {
    throw IntegrationError(IntegrationError::Kind::Network, redact_secrets(e.what(), secrets));
  }
}

IntegrationError psd2_provider_error(std::string_view name, std::string_view path, const net::Response& answer,
                                     const Secrets& secrets) {
  net::Response shown = answer;
  // Redacted before provider_error shortens the body: a cut through a secret would leave a piece
  // that the search no longer recognises.
  shown.body = redact_secrets(std::move(shown.body), secrets);
  return provider_error(name, path, shown, {});
}

nlohmann::ordered_json psd2_answer_json(const net::Response& answer, const Secrets& secrets) {
  try {
    return nlohmann::ordered_json::parse(answer.body);
  } catch (const nlohmann::json::exception& e) {
    throw IntegrationError(IntegrationError::Kind::Provider, "parse JSON: " + redact_secrets(e.what(), secrets));
  }
}

}  // namespace brevanto::integrations::providers
