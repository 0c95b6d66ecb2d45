// Client invitations: made by a holder of "admin.users", read and accepted by the invited
// client without a login. The rules are access/invitations.h.

#include <nlohmann/json.hpp>

#include "access/invitations.h"
#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "json/query.h"
#include "mail/send_email.h"

namespace brevanto::api {

Reply invite_client(RequestContext& ctx) {
  auto body = json_body<InviteClientBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string inviter = require_installation_permission(ctx.app(), ctx.request.headers, "admin.users");
  const access::SentInvite sent = access::invite_client(
      storage, inviter,
      {std::move(body.company_id), std::move(body.email), std::move(body.display_name), std::move(body.group_ids)});

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("invited");
  w.key("token");
  w.string(sent.token);
  w.key("expires_at");
  w.string(sent.expires_at);
  w.key("accept_url");
  w.string(sent.accept_url);
  w.key("mail_status");
  w.string(sent.mail_status);
  if (sent.mail_error) {
    w.key("mail_error");
    w.free_value(api_error_body(mail::email_send_failed(*sent.mail_error)));
  }
  if (sent.link_warning) {
    w.key("accept_url_warning");
    w.string(*sent.link_warning);
  }
  w.end_object();
  return Reply::json(200, w.take());
}

Reply invite_info(RequestContext& ctx) {
  const auto request = query<InviteInfoQuery>(ctx);
  const access::InviteInfo info = access::invite_info(ctx.app().storage, request.token);
  json::Writer w;
  w.begin_object();
  w.key("email");
  w.string(info.email);
  w.key("display_name");
  w.string(info.display_name);
  w.key("company_name");
  w.string(info.company_name);
  w.key("expires_at");
  w.string(info.expires_at);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply accept_invite(RequestContext& ctx) {
  const auto body = json_body<AcceptInviteBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const access::AcceptedInvite accepted = access::accept_invite(storage, body.token, body.password);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("activated");
  w.key("user_id");
  w.string(accepted.user_id);
  w.key("username");
  w.string(accepted.username);
  w.key("company_id");
  w.string(accepted.company_id);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
