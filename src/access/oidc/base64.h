#pragma once
// The base64 forms of the protocol: base64url without padding (JWS parts, PKCE) and standard
// base64 with padding (the Basic authorization header).

#include <optional>
#include <string>
#include <string_view>

namespace brevanto::oidc {

std::string base64url_encode(std::string_view bytes);
// Strict: only the URL alphabet, no padding, unused bits zero; nothing for anything else.
std::optional<std::string> base64url_decode(std::string_view text);

std::string base64_encode(std::string_view bytes);

}  // namespace brevanto::oidc
