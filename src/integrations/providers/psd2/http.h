#pragma once
// The requests of the PSD2 clients. Their error texts are logged and stored as the run's
// error, so every secret of the exchange (client secret, code, token) is replaced by "***"
// wherever the transport or the service echoes it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"

namespace brevanto::integrations::providers {

using Secrets = std::vector<std::string_view>;

std::string redact_secrets(std::string text, const Secrets& secrets);

// Sends the request with the client's limits; no answer throws Network.
net::Response psd2_fetch(const ProviderClient& client, net::Request request, const Secrets& secrets);

// Provider "<name> <path> returned <status text>: <body, at most 200 characters>".
IntegrationError psd2_provider_error(std::string_view name, std::string_view path, const net::Response& answer,
                                     const Secrets& secrets);

// The answer's body as JSON, or Provider "parse JSON: " and the reader's text.
nlohmann::ordered_json psd2_answer_json(const net::Response& answer, const Secrets& secrets);

}  // namespace brevanto::integrations::providers
