// The start of a login through a provider: a fresh client with its PKCE pair, a state that
// names the provider, the pending record kept for the callback, and a 307 to the provider.

#include "api/extract.h"
#include "api/routes/oauth/handlers.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::api {
namespace {

struct OAuthLoginQuery {
  std::string provider;
  std::optional<std::string> redirect_uri;
};

constexpr std::string_view kCallbackPath = "/api/v1/oauth/callback";

// Without a redirect_uri the callback of this server, as the browser addressed it.
std::string default_redirect_uri(const Request& request) {
  const auto host = visible_header(request.headers, "host");
  if (!host || host->empty()) return std::string(kCallbackPath);
  return "http://" + std::string(*host) + std::string(kCallbackPath);
}

// The words of the scopes joined by single blanks, "openid " put first when it is missing.
std::string scope_text(std::string_view scopes) {
  std::string joined;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += word;
    word.clear();
  };
  for (char32_t c : core::decode_utf8(scopes)) {
    if (core::is_white_space(c)) {
      flush();
    } else {
      core::append_utf8(word, c);
    }
  }
  flush();
  if (joined.find("openid") == std::string::npos) joined = "openid " + joined;
  return joined;
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::OAuthLoginQuery> {
  using T = api::OAuthLoginQuery;
  static constexpr QueryMember members[] = {query_field<&T::provider>("provider"),
                                            query_field<&T::redirect_uri>("redirect_uri")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply oauth_login_redirect(RequestContext& ctx, PendingOidcLogins& pending, const oidc::FetchOptions& fetch) {
  const auto q = query<OAuthLoginQuery>(ctx);
  const auto provider = find_enabled_provider(ctx.app(), q.provider);
  if (!provider) throw core::DomainError::not_found("OAuth provider", q.provider);
  const std::string redirect_uri = q.redirect_uri ? *q.redirect_uri : default_redirect_uri(ctx.request);
  const oidc::OidcClient client = provider_client(*provider, redirect_uri, fetch);

  const std::string state = provider->id + "|" + core::new_uuid();
  pending.put(PendingOidcLogin{state, provider->id, client.pkce.code_verifier, client.redirect_uri});
  Reply reply = Reply::empty(307);
  reply.set_header("location", oidc::authorization_url(client, scope_text(provider->scopes), state));
  return reply;
}

}  // namespace brevanto::api
