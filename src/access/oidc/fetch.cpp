/*
 * Sends one HTTP request to an identity provider under the limits of its FetchOptions. The URL is
 * parsed and its scheme judged first, then the options are translated for the net client, which
 * checks the address as it connects, and its failures come back as this module's Error. One flag,
 * read from the environment, loosens both the scheme and the address rule.
 */
#include "access/oidc/fetch.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "access/oidc/error.h"
#include "access/oidc/url.h"

namespace brevanto::oidc {

namespace {

// The checked URL of a request; http only with the test setting (and then only to loopback
// addresses, which the client's address check enforces).
Url checked_url(std::string_view text, const FetchOptions& options) {
  Url url;
  try {
    url = parse_url(text);
  } catch (const UrlError& e) {
    throw Error("invalid endpoint URL: " + std::string(e.what()));
  }
  if (url.scheme != "https" && !(url.scheme == "http" && options.allow_loopback_test_endpoints)) {
    throw Error("endpoint is not https: " + url.scheme);
  }
  return url;
}

// The address check always; https only unless the test setting is on.
net::Options net_options(const FetchOptions& options) {
  net::Options out;
  out.connect_timeout = options.connect_timeout;
  out.total_timeout = options.total_timeout;
  out.max_response_bytes = options.max_answer_bytes;
  out.https_only = !options.allow_loopback_test_endpoints;
  out.address_check =
      options.allow_loopback_test_endpoints ? net::AddressCheck::PublicOrLoopback : net::AddressCheck::PublicOnly;
  return out;
}

}  // namespace

FetchOptions fetch_options_from_env() {
  FetchOptions options;
  const char* value = std::getenv(kInsecureTestEndpointsVariable);
  // Only the exact text "1" counts; unset, empty or "true" leave the setting off.
  options.allow_loopback_test_endpoints = value != nullptr && std::string_view(value) == "1";
  return options;
}

net::Response fetch(const net::Request& request, const FetchOptions& options) {
  const Url target = checked_url(request.url, options);
  net::Request sent = request;
  // The request goes out with the re-serialised URL, so the address sent is the one that was
  // checked.
  sent.url = target.text();
  try {
    return net::fetch(sent, net_options(options));
  } catch (const net::Error& e) {
    switch (e.kind()) {
      case net::Error::Kind::TooLarge:
        throw Error("answer larger than " + std::to_string(options.max_answer_bytes) + " bytes");
      case net::Error::Kind::AddressRefused:
        throw Error("endpoint host " + target.host + " resolves to a local or private address");
      case net::Error::Kind::NotHttps: throw Error("endpoint is not https: " + target.scheme);
      case net::Error::Kind::Unavailable:
      case net::Error::Kind::OutOfMemory: throw Error(e.what());
      // The other kinds have texts of their own or pass the client's through; this one leaves the
      // switch and gets the host name in front.
      case net::Error::Kind::Failed: break;
    }
    throw Error("request to " + target.host + " failed: " + e.what());
  }
}

}  // namespace brevanto::oidc
