#pragma once
// Absolute URLs as the provider addresses and redirect URIs need them: read, checked and
// written back in normalised form (scheme and host in lower case, a default port left out,
// an empty path written "/", dot segments resolved, unsafe bytes percent-encoded). The http,
// https, ws, wss and ftp schemes are read in full; any other scheme is kept as written.
// Hosts outside ASCII are not read.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevanto::oidc {

struct UrlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string userinfo;  // "user:password" as written; empty when none
  std::string host;      // lower case; an IPv6 address in brackets; empty for other schemes
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;      // begins with "/" for the read schemes; the whole rest for others
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool has_authority() const { return !host.empty(); }
  // The port a connection goes to: the given one, else the scheme's default (0 when none).
  std::uint16_t effective_port() const;
  // The host without the brackets of an IPv6 address.
  std::string bare_host() const;
  std::string text() const;
};

// Throws UrlError with the reason ("relative URL without a base", "invalid port number", ...).
Url parse_url(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%XX".
std::string form_encode(std::string_view text);

}  // namespace brevanto::oidc
