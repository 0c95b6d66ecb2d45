// Client invitations: made by a holder of "admin.users", read and accepted by the invited
// client without a login. The rules are access/invitations.h.

#include <nlohmann/json.hpp>

#include "access/invitations.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "json/query.h"
#include "mail/send_email.h"

namespace brevanto::api {

// The permission check also yields the inviter that is passed on to the use case. A mail that
// could not be sent does not fail this request: the reply still carries the token, link and
// expiry.
Reply invite_client(RequestContext& ctx) {
  auto body = json_body<InviteClientBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string inviter = require_installation_permission(ctx.app(), ctx.request.headers, "admin.users");
  const access::SentInvite sent = access::invite_client(
      storage, inviter,
      {std::move(body.company_id), std::move(body.email), std::move(body.display_name), std::move(body.group_ids)});

  // Filled by position, so the order must match the fields of InviteSent; the nullopt holds the
  // place of mail_error.
  access::InviteSent reply{sent.token, sent.expires_at, sent.accept_url, sent.mail_status, std::nullopt,
                           sent.link_warning};
  // Set only after a failed mail, in the form of an API error body.
  if (sent.mail_error) reply.mail_error = api_error_body(mail::email_send_failed(*sent.mail_error));
  return json_reply(reply);
}

// No session is read here or in accept_invite: the token alone picks the invitation, here from the
// query, there from the body.
Reply invite_info(RequestContext& ctx) {
  const auto request = query<InviteInfoQuery>(ctx);
  return json_reply(access::invite_info(ctx.app().storage, request.token));
}

Reply accept_invite(RequestContext& ctx) {
  const auto body = json_body<AcceptInviteBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  return json_reply(access::accept_invite(storage, body.token, body.password));
}

}  // namespace brevanto::api
