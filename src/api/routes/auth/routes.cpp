/*
 * Builds the table that ties each verb and path of the auth group to an access level, a handler
 * and a description of the operation. Running auth_routes() calls none of the handlers; it only
 * records them in the RouteGroup it returns, and they work later on a request. The description
 * states the input type, the answer types and the refusals, while the handler itself parses the
 * input and builds the reply, so a change to one side needs the same change on the other. The
 * access level does not replace a handler's own checks: session_info, for one, still requires a
 * session token from the headers.
 */
#include "api/routes/auth/routes.h"

#include "access/wire.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {

// A new route needs its handler declared in handlers.h and an entry in the chain below. Every
// handler has the signature Reply(RequestContext&), which carries no body or answer type, so the
// compiler cannot compare a handler with its reads and answers entries. For example, login parses
// a LoginRequest and replies with LoggedIn, or with SecondFactorPending when the outcome has no
// user; its entry therefore lists that one input and both answers. A status word is part of its
// type: change_own_password replies with StatusReply<"password_changed">, and its entry must spell
// the same word.
RouteGroup auth_routes() {
  // The session routes answer a request without a session of their own (an API key's, say) 401.
  constexpr std::string_view kNeedsSession =
      "a request without a session of its own: an API key, or a session that is unknown, has expired or waits for "
      "its one-time code (error.auth.no_session, error.auth.invalid_session, error.auth.session_expired)";
  // Shared by /login, /auto-login and /totp/login, whose handlers pass a LimiterCounter over the
  // login limiter to their use case. The user is named beside the address because password login
  // hands over both the user name and the client address. The routes /forgot-password and
  // /reset-password-token have texts of their own that name the address alone, since their limit
  // is keyed by route and client address, not by account.
  constexpr std::string_view kRateLimited = "too many attempts from the address or for the user (error.auth.rate_limited)";
  // Goes with every needs_installation route of the group: the user accounts, the API keys and the
  // client invitation. Holding the permission is not enough there, as the request must also come
  // with a session, so an API key gets 401. A new route of this kind should carry the same text.
  // Like the two texts above, it is a view of a string literal, which lives as long as the
  // program, so it does not dangle once this function has returned.
  constexpr std::string_view kAdminSession =
      "an API key, which may not administer users: the route needs a session (error.auth.invalid_session)";
  // Paths are relative to the place where the group is mounted: "/login" under "/api/v1/auth" is
  // served as /api/v1/auth/login. The chain below is one statement whose result is dropped, so its
  // entries take effect through this variable, which is what gets returned.
  RouteGroup group;
  // Three access levels occur. The kPublic routes run without a login, so their handlers set their
  // own conditions, as auto_login does with single-user mode and the loopback address. The
  // kAnyUser routes act on the caller, and most also refuse a request without a session; logout
  // does not, so it lists no 401. The needs_installation routes name a permission, which must
  // agree with the one the handler asks for, as "admin.users" does in invite_client. Where one
  // status has several causes, a single text covers them: 401 on /change-own-password means a
  // wrong current password or no session.
  group
      .post("/login", kPublic, login,
            operation("login", "Log in with a user name and password")
                .reads<LoginRequest>()
                .answers<access::LoggedIn, access::SecondFactorPending>()
                .refuses(401, "a wrong user name or password, or an inactive account (error.auth.invalid_credentials, "
                              "error.auth.account_deactivated)")
                .refuses(429, kRateLimited))
      .post("/logout", kAnyUser, logout,
            operation("logout", "End the caller's session").answers<json::StatusReply<"ok">>())
      .get("/me", kAnyUser, session_info,
           operation("getCurrentUser", "Who the session is")
               .answers<access::SessionInfo>()
               .refuses(401, kNeedsSession))
      .get("/check", kAnyUser, session_info,
           operation("checkSession", "Whether the session is valid, and whose it is")
               .answers<access::SessionInfo>()
               .refuses(401, kNeedsSession))
      .get("/mode", kPublic, auth_mode,
           operation("getAuthMode", "Whether the installation runs for one user or many").answers<access::AuthModeReply>())
      .post("/auto-login", kPublic, auto_login,
            operation("autoLogin", "Log in without a password in single-user mode, from this machine")
                .answers<access::LoggedIn>()
                .refuses(401, "not in single-user mode, a request that is not from this machine, or an administrator "
                              "with a second factor (error.auth.single_user_disabled, "
                              "error.auth.single_user_local_only, error.auth.single_user_totp_blocked)")
                .refuses(429, kRateLimited))
      .get("/needs-setup", kPublic, check_needs_setup,
           operation("needsSetup", "Whether the first administrator is still to be made").answers<access::SetupNeeded>())
      .post("/setup", kPublic, first_run_setup,
            operation("setUpFirstAdministrator", "Make the first administrator of a fresh installation")
                .reads<SetupBody>()
                .answers<access::FirstAdminMade>())
      .get("/users", needs_installation("admin.users"), list_users,
           operation("listUsers", "List every user account with its companies and groups")
               .answers<access::UserList>()
               .refuses(401, kAdminSession))
      .post("/users", needs_installation("admin.users"), create_user,
            operation("createUser", "Make a user account")
                .reads<CreateUserBody>()
                .answers<json::Created>()
                .refuses(401, kAdminSession)
                .refuses(409, "a user of that name exists (error.already_exists)"))
      .put("/users/update", needs_installation("admin.users"), update_user,
           operation("updateUser", "Change a user's display name, address or active state")
               .reads<UpdateUserBody>()
               .answers<json::StatusReply<"updated">>()
               .refuses(401, kAdminSession)
               .refuses(404))
      .put("/users/groups", needs_installation("admin.users"), set_user_groups,
           operation("setUserGroups", "Replace a user's groups in one company")
               .reads<SetUserGroupsBody>()
               .answers<access::UserGroupsSet>()
               .refuses(401, kAdminSession)
               .refuses(404))
      .del("/users/delete", needs_installation("admin.users"), delete_user,
           operation("deleteUser", "Delete a user account")
               .reads<json::IdQuery<json::OptText>>()
               .answers<json::StatusReply<"deleted">>()
               .refuses(401, kAdminSession))
      .put("/users/password", needs_installation("admin.users"), set_user_password,
           operation("setUserPassword", "Set another user's password")
               .reads<ChangePasswordBody>()
               .answers<json::StatusReply<"password_changed">>()
               .refuses(401, kAdminSession)
               .refuses(404))
      .put("/users/reset-password", needs_installation("admin.users"), reset_user_password,
           operation("resetUserPassword", "Give a user a temporary password, shown once")
               .reads<AdminResetPasswordBody>()
               .answers<access::TemporaryPasswordMade>()
               .refuses(401, kAdminSession)
               .refuses(404))
      .put("/users/reset-totp", needs_installation("admin.users"), reset_user_totp,
           operation("resetUserTotp", "Switch off a user's second factor, to be set up again")
               .reads<AdminResetPasswordBody>()
               .answers<json::StatusReply<"totp_reset">>()
               .refuses(401, kAdminSession)
               .refuses(404))
      .put("/users/companies", needs_installation("admin.users"), set_user_companies,
           operation("setUserCompanies", "Replace the companies a user may open")
               .reads<SetCompaniesBody>()
               .answers<access::UserCompaniesSet>()
               .refuses(401, kAdminSession)
               .refuses(404))
      .put("/change-own-password", kAnyUser, change_own_password,
           operation("changeOwnPassword", "Change the caller's own password")
               .reads<ChangeOwnPasswordBody>()
               .answers<json::StatusReply<"password_changed">>()
               .refuses(401, "the current password is wrong (error.auth.wrong_password); or, as on every session "
                             "route, the request has no session of its own (error.auth.no_session, "
                             "error.auth.invalid_session)"))
      .put("/change-own-locale", kAnyUser, change_own_locale,
           operation("changeOwnLocale", "Change the caller's own language")
               .reads<ChangeLocaleBody>()
               .answers<access::LocaleChanged>()
               .refuses(401, kNeedsSession))
      .get("/api-keys", needs_installation("admin.api_keys"), list_api_keys,
           operation("listApiKeys", "List the API keys, of one company or all")
               .reads<json::CompanyQuery>()
               .explains("company_id",
                         "When given, only the keys bound to this company are listed; without it, every key.")
               .answers<access::ApiKeyList>()
               .refuses(401, kAdminSession))
      .post("/api-keys", needs_installation("admin.api_keys"), create_api_key,
            operation("createApiKey", "Make an API key, whose text is shown once")
                .reads<CreateApiKeyBody>()
                .answers<access::ApiKeyMade>()
                .refuses(401, kAdminSession))
      .del("/api-keys/revoke", needs_installation("admin.api_keys"), revoke_api_key,
           operation("revokeApiKey", "Revoke an API key")
               .reads<json::IdQuery<json::OptText>>()
               .answers<json::StatusReply<"revoked">>()
               .refuses(401, kAdminSession))
      .post("/forgot-password", kPublic, forgot_password,
            operation("forgotPassword", "Mail a password reset code to a known address")
                .reads<ForgotPasswordBody>()
                .answers<access::PasswordResetRequested>()
                .refuses(429, "too many requests from the address (error.auth.rate_limited)"))
      .post("/reset-password-token", kPublic, reset_password_with_token,
            operation("resetPasswordWithToken", "Set a new password with a mailed reset code")
                .reads<ResetPasswordTokenBody>()
                .answers<access::PasswordResetDone>()
                .refuses(401, "an unknown, used or expired code (error.auth.invalid_reset_code, "
                              "error.auth.reset_code_used)")
                .refuses(429, "too many attempts from the address (error.auth.rate_limited)"))
      .post("/totp/setup", kAnyUser, totp_setup,
            operation("startTotpSetup", "Start setting up the caller's second factor")
                .answers<access::TotpEnrolment>()
                .refuses(401, kNeedsSession)
                .refuses(400, "a second factor whose stored secret no longer reads: set it up again "
                         "(error.auth.totp_setup_again)"))
      .post("/totp/verify", kAnyUser, totp_verify,
            operation("verifyTotpSetup", "Switch the second factor on with a first one-time code")
                .reads<TotpVerifyBody>()
                .answers<access::TwoFactorActivated>()
                .refuses(401, "a wrong one-time code (error.auth.invalid_totp); or the request has no session of its "
                              "own (error.auth.no_session, error.auth.invalid_session)"))
      .post("/totp/disable", kAnyUser, totp_disable,
            operation("disableTotp", "Switch the caller's second factor off")
                .reads<TotpDisableBody>()
                .answers<access::TwoFactorDisabled>()
                .refuses(401, "the password is wrong (error.auth.wrong_password); or the request has no session of "
                              "its own (error.auth.no_session, error.auth.invalid_session)"))
      .post("/totp/login", kPublic, totp_login,
            operation("totpLogin", "Finish a login with the one-time code")
                .reads<TotpLoginBody>()
                .answers<access::LoggedIn>()
                .refuses(401, "an unknown or expired pending session, or a wrong code (error.auth.invalid_session, "
                              "error.auth.session_expired, error.auth.invalid_totp)")
                .refuses(429, kRateLimited))
      .post("/invite-client", needs_installation("admin.users"), invite_client,
            operation("inviteClient", "Invite a client to a company by mail")
                .reads<InviteClientBody>()
                .answers<access::InviteSent>()
                .refuses(401, kAdminSession))
      .post("/accept-invite", kPublic, accept_invite,
            operation("acceptInvite", "Accept an invitation: make the invited account")
                .reads<AcceptInviteBody>()
                .answers<access::AcceptedInvite>()
                .refuses(409, "two acceptances of one invitation met, and the other made the account first "
                         "(error.already_exists)"))
      .get("/invite-info", kPublic, invite_info,
           operation("getInviteInfo", "What a pending invitation is for")
               .reads<InviteInfoQuery>()
               .answers<access::InviteInfo>());
  // Thirty-one entries for thirty handlers, because /me and /check share session_info. The local
  // is returned by name, so the group is moved or built in place, not copied. Two routes also
  // share an input type: /users/reset-password and /users/reset-totp both read
  // AdminResetPasswordBody, so a field added for one shows up in the other.
  return group;
}

}  // namespace brevanto::api
