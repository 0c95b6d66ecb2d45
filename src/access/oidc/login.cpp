/*
 * Carries a login from a provider id to a local user over two requests that share nothing but a
 * PendingOidcLogins record. The first request files the state, PKCE verifier and redirect address
 * there. The second reads the provider id out of the state, takes the record and builds the client
 * again from it. The verified claims then select or create the user. An Error from the exchange or
 * the token check is turned into an auth_failed DomainError on the way.
 */
#include "access/oidc/login.h"

#include "access/oidc/error.h"
#include "access/oidc/store.h"
#include "access/password.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::oidc {
namespace {

// Shared by both state checks in complete_login, so the caller cannot tell an unknown provider
// from a missing or expired login.
core::DomainError invalid_state() { return core::DomainError::auth_failed("Invalid OAuth provider in state"); }

// The words of the scopes joined by single blanks, "openid " put first when it is missing.
std::string scope_text(std::string_view scopes) {
  std::string joined;
  std::string word;
  // Does nothing on an empty word, so leading, trailing and repeated blanks add nothing: "  email
  // profile " becomes "email profile", and then "openid email profile".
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
  // The last word has no blank after it to trigger the flush.
  flush();
  if (joined.find("openid") == std::string::npos) joined = "openid " + joined;
  return joined;
}

IdTokenClaims verified_claims(const OidcClient& client, const std::string& code, const std::string& code_verifier) {
  std::optional<std::string> id_token;
  try {
    id_token = exchange_code(client, code, code_verifier).id_token;
  } catch (const Error& e) {
    throw core::DomainError::auth_failed(std::string("Token exchange failed: ") + e.what());
  }
  if (!id_token) throw core::DomainError::auth_failed("No ID token in response");
  // Claims that cannot be read are reported as "Invalid ID token"; a failed signature or claim
  // check gets the same prefix as a failed exchange.
  try {
    return verify_id_token(*id_token, client.keys,
                           TokenExpectations{client.metadata.issuer, client.client_id, core::now()});
  } catch (const ClaimsError& e) {
    throw core::DomainError::auth_failed(std::string("Invalid ID token: ") + e.what());
  } catch (const Error& e) {
    throw core::DomainError::auth_failed(std::string("Token exchange failed: ") + e.what());
  }
}

}  // namespace

std::string begin_login(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                        PendingOidcLogins& pending, const FetchOptions& fetch, const std::string& provider_id,
                        const std::string& redirect_uri) {
  const auto provider = find_enabled_provider(storage, provider_id, key);
  if (!provider) throw core::DomainError::not_found("OAuth provider", provider_id);
  const OidcClient client = provider_client(*provider, redirect_uri, fetch);
  // For provider "acme" the state is "acme|" and a fresh UUID: the prefix lets complete_login find
  // the provider, the UUID keeps two logins at one provider apart.
  const std::string state = provider->id + "|" + core::new_uuid();
  pending.put(PendingOidcLogin{state, provider->id, client.pkce.code_verifier, client.redirect_uri});
  return authorization_url(client, scope_text(provider->scopes), state);
}

CompletedLogin complete_login(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                              PendingOidcLogins& pending, const FetchOptions& fetch, const std::string& code,
                              const std::string& state) {
  // Without a '|', find gives npos and the whole state serves as the provider id. The prefix only
  // selects the provider; the full state must still match a pending login.
  const std::string provider_id = state.substr(0, state.find('|'));
  const auto provider = find_enabled_provider(storage, provider_id, key);
  if (!provider) throw invalid_state();
  // From here the record is gone, so a failure in the steps below means starting again at
  // begin_login.
  const auto login = pending.take(state);
  if (!login) throw invalid_state();
  const OidcClient client = provider_client(*provider, login->redirect_uri, fetch);
  const IdTokenClaims claims = verified_claims(client, code, login->code_verifier);
  std::string display_name = claims.name.value_or(claims.preferred_username.value_or(claims.subject));
  const LocalUser user = local_user_for(storage, *provider, claims, display_name);
  return CompletedLogin{user.id, provider_id, std::move(display_name), user.created};
}

// The lookup goes by provider and subject, not by e-mail, so an e-mail equal to that of an
// existing user does not link to that user. For a linked user the claims are not written back.
LocalUser local_user_for(const storage::SqliteStorage& storage, const EnabledProvider& provider,
                         const IdTokenClaims& claims, const std::string& display_name) {
  if (auto linked = linked_user(storage, provider.id, claims.subject)) {
    // A deactivated user gets no session through a provider either.
    if (!is_active_user(storage, *linked)) throw core::DomainError::auth_failed("error.auth.account_deactivated");
    return LocalUser{*linked, false};
  }
  if (!provider.auto_create_users) {
    throw core::DomainError::auth_failed("No local account linked to this SSO account (" + claims.subject +
                                         "). Ask the administrator to link your account.");
  }
  // The password is hashed here, before the transaction opens, so the hashing does not prolong it.
  NewLinkedUser user{core::new_uuid(),
                     claims.email.value_or(claims.subject),
                     access::hash_password(core::new_uuid()),
                     display_name,
                     provider.default_role,
                     provider.id,
                     claims.subject,
                     claims.email};
  storage::DbTransaction tx = storage.begin();
  insert_linked_user(tx.conn(), user);
  tx.commit();
  return LocalUser{std::move(user.user_id), true};
}

}  // namespace brevanto::oidc
