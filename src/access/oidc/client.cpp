/*
 * Prepares and completes a code-flow login at an OpenID Connect provider. build_oidc_client reads
 * the discovery document, follows its jwks_uri to the keys and adds a fresh PKCE pair;
 * authorization_url then puts the challenge into the login request, and exchange_code later
 * presents the verifier with the code. The verifier has to be kept by the caller between those two
 * steps, because every build draws a new pair. Provider JSON is parsed without exceptions, so
 * malformed text shows up as a value that is not an object.
 */
#include "access/oidc/client.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/error.h"
#include "access/oidc/error.h"
#include "access/oidc/url.h"
#include "net/address.h"

namespace brevanto::oidc {

namespace {

using Json = nlohmann::json;

// Limit in bytes for each piece of provider text quoted in an error.
constexpr std::size_t kMaxProviderText = 200;

std::string required_text(const Json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) throw Error(std::string("discovery document has no ") + name);
  return it->get<std::string>();
}

// Endpoint addresses must at least be absolute URLs; the fetch checks the rest at every use.
std::string endpoint(const Json& doc, const char* name) {
  std::string text = required_text(doc, name);
  try {
    parse_url(text);
  } catch (const UrlError& e) {
    throw Error(std::string("discovery document has an unreadable ") + name + ": " + e.what());
  }
  return text;
}

std::string get_document(const std::string& url, const FetchOptions& options, const char* what) {
  net::Response answer = fetch(net::Request{"GET", url, {"Accept: application/json"}, {}}, options);
  // Only 200 will do: redirects are not followed, so a 302 ends here as an error as well.
  if (answer.status != 200) throw Error(std::string(what) + " answered HTTP status " + std::to_string(answer.status));
  return std::move(answer.body);
}

ProviderMetadata read_metadata(std::string_view text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_object()) throw Error("discovery document is not a JSON object");
  ProviderMetadata meta;
  meta.issuer = required_text(doc, "issuer");
  meta.authorization_endpoint = endpoint(doc, "authorization_endpoint");
  meta.jwks_uri = endpoint(doc, "jwks_uri");
  // The token endpoint may be missing, and exchange_code then refuses; one that is present but
  // unreadable fails the whole document.
  if (doc.contains("token_endpoint")) meta.token_endpoint = endpoint(doc, "token_endpoint");
  return meta;
}

std::string clipped(std::string text) {
  if (text.size() > kMaxProviderText) text.resize(kMaxProviderText);
  return text;
}

// "172." and then a number from 16 to 31 up to the next "." (or the end).
bool is_private_172(std::string_view host) {
  if (!host.starts_with("172.")) return false;
  const std::string_view rest = host.substr(4);
  const std::string_view number = rest.substr(0, rest.find('.'));
  if (number.empty()) return false;
  unsigned long value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Leaving at the first value above 255 keeps a long run of digits from overflowing.
    if (value > 255) return false;
  }
  // A second number of 20 is private, 32 is not.
  return value >= 16 && value <= 31;
}

// Judges the spelling alone, without resolving: prefixes are compared as text, so a name such as
// 10.example.com counts as local too. The host must arrive in lower case.
bool is_local_host_name(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") || host.ends_with(".internal")) {
    return true;
  }
  for (std::string_view prefix : {"127.", "10.", "0.", "192.168.", "169.254."}) {
    if (host.starts_with(prefix)) return true;
  }
  return is_private_172(host);
}

bool is_loopback_test_issuer(std::string_view issuer_url) {
  try {
    const Url url = parse_url(issuer_url);
    return (url.scheme == "http" || url.scheme == "https") && net::is_loopback_address(url.bare_host());
  } catch (const UrlError&) {
    // An unreadable URL only loses the exemption; check_issuer_url goes on to its ordinary tests.
    return false;
  }
}

}  // namespace

PkcePair new_pkce_pair() {
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) throw Error("no secure random bytes");
  PkcePair pair;
  pair.code_verifier = core::base64url_encode(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The challenge is the digest of the 43 encoded characters, not of the 32 raw bytes, since the
  // provider hashes the verifier as it receives it.
  if (EVP_Digest(pair.code_verifier.data(), pair.code_verifier.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw Error("SHA-256 unavailable");
  }
  pair.code_challenge = core::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
  return pair;
}

std::string discovery_url(std::string_view issuer_url) {
  Url url = parse_url(issuer_url);
  std::string path = url.path;
  // A path of "/realm/" would otherwise give "/realm//.well-known/..."; "/" alone becomes empty
  // for the same reason.
  if (path.ends_with('/')) path.pop_back();
  url.path = path + "/.well-known/openid-configuration";
  url.query.reset();
  url.fragment.reset();
  return url.text();
}

OidcClient build_oidc_client(std::string_view issuer_url, std::string client_id, std::string client_secret,
                             std::string_view redirect_uri, const FetchOptions& fetch_options) {
  std::string discovery;
  try {
    discovery = discovery_url(issuer_url);
  } catch (const UrlError& e) {
    throw Error(std::string("Invalid issuer URL: ") + e.what());
  }
  OidcClient client;
  try {
    // The same normalised text goes into the authorization request and the token request, where
    // OAuth requires the two to match. Both addresses are parsed before the network is touched.
    client.redirect_uri = parse_url(redirect_uri).text();
  } catch (const UrlError& e) {
    throw Error(std::string("Invalid redirect URI: ") + e.what());
  }
  try {
    // The key set's address comes from the metadata, so the order is fixed. An Error from either
    // step gets the common prefix below.
    client.metadata = read_metadata(get_document(discovery, fetch_options, "discovery document"));
    client.keys = read_key_set(get_document(client.metadata.jwks_uri, fetch_options, "key set"));
  } catch (const Error& e) {
    throw Error(std::string("OIDC discovery error: ") + e.what());
  }
  client.client_id = std::move(client_id);
  client.client_secret = std::move(client_secret);
  client.pkce = new_pkce_pair();
  client.fetch = fetch_options;
  return client;
}

void check_issuer_url(std::string_view issuer_url, const FetchOptions& fetch_options) {
  const auto refuse = [] { return core::DomainError::validation("error.oauth.invalid_issuer_url"); };
  // The test exemption comes first, as it also admits http, which the scheme test below would
  // refuse.
  if (fetch_options.allow_loopback_test_endpoints && is_loopback_test_issuer(issuer_url)) return;
  constexpr std::string_view kScheme = "https://";
  if (!issuer_url.starts_with(kScheme)) throw refuse();
  std::string_view rest = issuer_url.substr(kScheme.size());
  // The host ends at the first of these characters, so "LOCALHOST:8443/x" gives "LOCALHOST", which
  // the loop below folds to the lower case that the name test expects.
  std::string host(rest.substr(0, rest.find_first_of("/?:#")));
  if (host.empty()) throw refuse();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (is_local_host_name(host)) throw refuse();
}

std::string authorization_url(const OidcClient& client, std::string_view scope, std::string_view state) {
  Url url = parse_url(client.metadata.authorization_endpoint);
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"response_type", "code"},
      {"client_id", client.client_id},
      {"redirect_uri", client.redirect_uri},
      {"code_challenge", client.pkce.code_challenge},
      {"code_challenge_method", client.pkce.method},
      {"scope", scope},
      {"state", state},
  };
  // A query the endpoint already has stays in front: "tenant=5" becomes
  // "tenant=5&response_type=code&...".
  std::string query = url.query.value_or("");
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query += '&';
    query += form_encode(key) + "=" + form_encode(value);
  }
  url.query = query;
  return url.text();
}

TokenResponse exchange_code(const OidcClient& client, std::string_view code, std::string_view code_verifier) {
  if (!client.metadata.token_endpoint) throw Error("the provider names no token endpoint");
  net::Request request;
  request.method = "POST";
  request.url = *client.metadata.token_endpoint;
  // Client id and secret are form-encoded before the Basic encoding.
  request.headers = {
      "Authorization: Basic " + core::base64_encode(form_encode(client.client_id) + ":" + form_encode(client.client_secret)),
      "Accept: application/json",
      "Content-Type: application/x-www-form-urlencoded",
  };
  request.body = "grant_type=authorization_code&code=" + form_encode(code) + "&code_verifier=" +
                 form_encode(code_verifier) + "&redirect_uri=" + form_encode(client.redirect_uri);
  const net::Response answer = fetch(request, client.fetch);

  const Json doc = Json::parse(answer.body, nullptr, false);
  // Read before the status, because a provider sends its error object with a 4xx status and the
  // reason says more than the number.
  if (doc.is_object() && doc.contains("error") && doc["error"].is_string()) {
    std::string reason = "provider answered " + clipped(doc["error"].get<std::string>());
    if (doc.contains("error_description") && doc["error_description"].is_string()) {
      reason += ": " + clipped(doc["error_description"].get<std::string>());
    }
    throw Error(reason);
  }
  if (answer.status < 200 || answer.status > 299) {
    throw Error("token endpoint answered HTTP status " + std::to_string(answer.status));
  }
  const auto is_text = [&](const char* name) { return doc.contains(name) && doc[name].is_string(); };
  // The object test must come first, since is_text indexes the document by name. A null id_token
  // is let through and read as absent.
  if (!doc.is_object() || !is_text("access_token") || !is_text("token_type") ||
      (doc.contains("id_token") && !doc["id_token"].is_null() && !is_text("id_token"))) {
    throw Error("the answer is not a token response");
  }
  TokenResponse response;
  if (is_text("id_token")) response.id_token = doc["id_token"].get<std::string>();
  return response;
}

}  // namespace brevanto::oidc
