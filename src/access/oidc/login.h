#pragma once
// A login through an identity provider, in two calls. begin_login keeps a pending login (the
// PKCE verifier and the redirect address) under a state that names the provider and gives
// the address to send the browser to; complete_login takes that pending login by its state,
// exchanges the code, verifies the ID token and maps its subject to a local user, created
// when the provider allows it. Opening the session is the caller's.

#include <string>

#include "access/oidc/client.h"
#include "access/oidc/id_token.h"
#include "access/oidc/pending_logins.h"
#include "access/oidc/providers.h"
#include "storage/sqlite_storage.h"

namespace brevanto::oidc {

// The provider's authorization URL for a new login. NotFound "OAuth provider" unless the
// provider is enabled; AuthFailed "OIDC client error: ..." when its discovery fails.
std::string begin_login(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                        PendingOidcLogins& pending, const FetchOptions& fetch, const std::string& provider_id,
                        const std::string& redirect_uri);

struct CompletedLogin {
  std::string user_id;
  std::string provider_id;
  std::string display_name;  // from the claims: name, else preferred_username, else subject
  bool created = false;      // the user was made by this login
};

// Throws AuthFailed: "Invalid OAuth provider in state" (the state names no enabled provider
// or has no pending login), "OIDC client error: ...", "Token exchange failed: ...", "No ID
// token in response", "Invalid ID token: ...", and those of local_user_for.
CompletedLogin complete_login(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                              PendingOidcLogins& pending, const FetchOptions& fetch, const std::string& code,
                              const std::string& state);

struct LocalUser {
  std::string id;
  bool created = false;
};

// The user linked to the subject, who must be active (AuthFailed
// "error.auth.account_deactivated"). Without a link, a new user (username the e-mail, else the
// subject; an unusable random password; the provider's default role) and its link, made in
// one transaction so that a refused link leaves no user behind; AuthFailed "No local account
// linked ..." when the provider does not create users.
LocalUser local_user_for(const storage::SqliteStorage& storage, const EnabledProvider& provider,
                         const IdTokenClaims& claims, const std::string& display_name);

}  // namespace brevanto::oidc
