#pragma once
// The handlers of the auth route group, registered by auth_routes().

#include "access/log.h"
#include "api/router.h"

namespace brevanto::api {

Reply login(RequestContext& ctx);
Reply logout(RequestContext& ctx);
Reply session_info(RequestContext& ctx);
Reply auth_mode(RequestContext& ctx);
Reply auto_login(RequestContext& ctx);
Reply check_needs_setup(RequestContext& ctx);
Reply first_run_setup(RequestContext& ctx);
Reply list_api_keys(RequestContext& ctx);
Reply create_api_key(RequestContext& ctx);
Reply revoke_api_key(RequestContext& ctx);
Reply totp_setup(RequestContext& ctx);
Reply totp_verify(RequestContext& ctx);
Reply totp_disable(RequestContext& ctx);
Reply totp_login(RequestContext& ctx);
Reply list_users(RequestContext& ctx);
Reply create_user(RequestContext& ctx);
Reply update_user(RequestContext& ctx);
Reply delete_user(RequestContext& ctx);
Reply set_user_groups(RequestContext& ctx);
Reply set_user_companies(RequestContext& ctx);
Reply set_user_password(RequestContext& ctx);
Reply reset_user_password(RequestContext& ctx);
Reply reset_user_totp(RequestContext& ctx);
Reply change_own_password(RequestContext& ctx);
Reply change_own_locale(RequestContext& ctx);
Reply forgot_password(RequestContext& ctx);
Reply reset_password_with_token(RequestContext& ctx);
Reply invite_client(RequestContext& ctx);
Reply invite_info(RequestContext& ctx);
Reply accept_invite(RequestContext& ctx);

// The logger of the group, shared with the account use cases; it never sees a password,
// code, secret or token.
using access::kAuthLogTarget;

}  // namespace brevanto::api
