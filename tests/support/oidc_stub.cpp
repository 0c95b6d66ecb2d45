/*
 * Runs an HTTP server in the test process that plays the provider's side of the authorization code
 * flow with PKCE. authorize() stands in for the browser step and stores a grant under a new code;
 * a later POST to /token looks up that grant, uses it up, checks the verifier and redirect URI
 * against it and answers with an ID token from the current maker. Test calls and request handling
 * share the state in Impl under one mutex. The setters change what later requests receive.
 */
#include "support/oidc_stub.h"

#include <openssl/evp.h>

#include <cctype>
#include <chrono>
#include <map>
#include <stdexcept>

#include "api/server.h"
#include "json/query.h"

namespace brevanto::testing {

namespace {

using Json = nlohmann::json;

// Of a repeated name the last value wins.
std::map<std::string, std::string> form_of(std::string_view text) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : json::parse_query_pairs(text)) out[name] = value;
  return out;
}

// Form encoding as OAuth asks for on the client id and secret before they go into the Basic
// header: "a b/c" becomes "a+b%2Fc". The loop takes unsigned char because isalnum is undefined for
// negative values and the shift must index 0 to 15.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Four characters for each started group of three bytes, so 4 bytes give 8. EVP_EncodeBlock also
// writes a closing NUL, which lands on the string's own terminator.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The PKCE S256 challenge: the 32 raw digest bytes, not their hex form, in base64url. That makes
// 43 characters, the length authorize() insists on.
std::string s256(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), size));
}

api::Reply json_reply(int status, const Json& body) { return api::Reply::json(status, body.dump()); }

api::Reply token_error(const std::string& error) { return json_reply(400, {{"error", error}}); }

// Made on the first call and shared by all stubs, so two stubs in one program publish the same key
// and kid.
const OidcKey& stub_key() {
  static const OidcKey key = OidcKey::rsa("stub-key-1");
  return key;
}

}  // namespace

struct OidcStub::Impl {
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
  };
  // Guards the fields used by both the request handler and the test's calls; mutable so that the
  // const getters can lock it.
  mutable std::mutex mutex;
  Json subject = {{"sub", "subject-1"}};
  std::function<std::string(Json, Json)> maker;
  Json key_set;
  Json discovery_override = Json::object();
  std::map<std::string, Grant> grants;  // by code, each used once
  std::vector<StubTokenRequest> token_requests;
  int discovery_requests = 0;
  int next_code = 1;
  std::unique_ptr<api::HttpServer> server;
  int port = 0;
};

// The handler keeps this and the Impl pointer, so the stub must stay at its address while the
// server lives.
OidcStub::OidcStub(std::string client_id, std::string client_secret)
    : client_id_(std::move(client_id)),
      client_secret_(std::move(client_secret)),
      key_(stub_key()),
      impl_(std::make_unique<Impl>()) {
  impl_->key_set = {{"keys", Json::array({key_.jwk()})}};
  impl_->maker = [this](Json header, Json claims) { return make_jwt(header, claims, &key_); };
  Impl* impl = impl_.get();
  impl->server = std::make_unique<api::HttpServer>([this, impl](api::Request& request) -> api::Reply {
    // Held for the whole request, including the call of the token maker. A maker must therefore
    // not call the setters, authorize() or the request getters of this stub: the mutex is not
    // recursive.
    std::lock_guard lock(impl->mutex);
    const std::string base = issuer();
    if (request.method == "GET" && request.path == "/.well-known/openid-configuration") {
      ++impl->discovery_requests;
      Json doc = {{"issuer", base},
                  {"authorization_endpoint", base + "/authorize?tenant=t1"},
                  {"token_endpoint", base + "/token"},
                  {"jwks_uri", base + "/jwks"},
                  {"response_types_supported", {"code"}},
                  {"subject_types_supported", {"public"}},
                  {"id_token_signing_alg_values_supported", {"RS256"}}};
      // Replaces whole top-level members and adds new ones, so an override of a list must give the
      // full list.
      doc.update(impl->discovery_override);
      return json_reply(200, doc);
    }
    if (request.method == "GET" && request.path == "/jwks") return json_reply(200, impl->key_set);
    if (request.method != "POST" || request.path != "/token") return api::Reply::empty(404);

    StubTokenRequest seen;
    seen.authorization = std::string(request.header("authorization").value_or(""));
    seen.content_type = std::string(request.header("content-type").value_or(""));
    seen.accept = std::string(request.header("accept").value_or(""));
    seen.body = request.body;
    // Recorded before the checks, so refused requests show up in token_requests() too.
    impl->token_requests.push_back(seen);
    if (seen.authorization != "Basic " + base64(form_encode(client_id_) + ":" + form_encode(client_secret_))) {
      return json_reply(401, {{"error", "invalid_client"}});
    }
    auto form = form_of(request.body);
    // Indexing the map yields an empty text for a missing field, which then fails the comparison.
    // A client_secret in the form is refused even when the Basic header is right.
    if (form["grant_type"] != "authorization_code" || form.count("client_secret") != 0) {
      return token_error("invalid_request");
    }
    auto grant = impl->grants.find(form["code"]);
    if (grant == impl->grants.end()) return token_error("invalid_grant");
    // Copied because erasing invalidates the iterator. The code is spent before the verifier and
    // redirect URI are compared, so a failed attempt uses it up as well and a retry gets
    // invalid_grant.
    const Impl::Grant kept = grant->second;
    impl->grants.erase(grant);
    if (s256(form["code_verifier"]) != kept.challenge) return token_error("invalid_grant");
    if (form["redirect_uri"] != kept.redirect_uri) return token_error("invalid_grant");

    const auto now = std::chrono::system_clock::now();
    Json claims = {{"iss", base},
                   {"aud", client_id_},
                   {"exp", std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + 300}};
    // Applied after the defaults, so a subject holding iss, aud or exp overrides them; otherwise
    // the token expires 300 seconds from now.
    claims.update(impl->subject);
    const std::string id_token = impl->maker(Json{{"alg", "RS256"}, {"kid", key_.kid()}}, claims);
    Json answer = {{"access_token", "stub-access"}, {"token_type", "Bearer"}};
    if (!id_token.empty()) answer["id_token"] = id_token;
    return json_reply(200, answer);
  });
  // Port 0 lets the system choose. The result must be stored before start(), since the handler
  // builds its URLs from it.
  impl->port = impl->server->bind("127.0.0.1", 0);
  impl->server->start();
}

// The server goes first, while the mutex and the other state its handler uses still exist.
OidcStub::~OidcStub() { impl_->server.reset(); }

// Takes no lock: the handler calls it with the mutex already held, and the port stays fixed once
// the server has started.
std::string OidcStub::issuer() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void OidcStub::set_subject(Json claims) {
  std::lock_guard lock(impl_->mutex);
  impl_->subject = std::move(claims);
}

void OidcStub::set_token_maker(std::function<std::string(Json, Json)> maker) {
  std::lock_guard lock(impl_->mutex);
  impl_->maker = std::move(maker);
}

void OidcStub::set_key_set(Json key_set) {
  std::lock_guard lock(impl_->mutex);
  impl_->key_set = std::move(key_set);
}

void OidcStub::set_discovery_override(Json members) {
  std::lock_guard lock(impl_->mutex);
  impl_->discovery_override = std::move(members);
}

StubAuthorization OidcStub::authorize(const std::string& authorization_url) {
  const std::string prefix = issuer() + "/authorize?";
  if (!authorization_url.starts_with(prefix)) throw std::runtime_error("not this provider: " + authorization_url);
  auto query = form_of(std::string_view(authorization_url).substr(prefix.size()));
  // A missing parameter reads as empty and fails its test. nonce is looked up with count, as a
  // request carrying one, even empty, is refused.
  if (query["tenant"] != "t1" || query["response_type"] != "code" || query["client_id"] != client_id_ ||
      query["code_challenge_method"] != "S256" || query["code_challenge"].size() != 43 ||
      query["scope"].find("openid") == std::string::npos || query["state"].empty() || query.count("nonce") != 0) {
    throw std::runtime_error("not a valid code-flow request: " + authorization_url);
  }
  std::lock_guard lock(impl_->mutex);
  // Codes run "code-1", "code-2" and so on, so a token request without a code, looked up as the
  // empty text, matches no grant.
  const std::string code = "code-" + std::to_string(impl_->next_code++);
  impl_->grants[code] = Impl::Grant{query["code_challenge"], query["redirect_uri"]};
  return StubAuthorization{code, query["state"], query["redirect_uri"]};
}

std::vector<StubTokenRequest> OidcStub::token_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->token_requests;
}

int OidcStub::discovery_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->discovery_requests;
}

}  // namespace brevanto::testing
