// Client invitations: an administrator invites a client into a company's client portal; the
// client reads what the invitation is for and accepts it with a password of their own, which
// makes an ordinary user account. The token is valid for 7 days and works once; the database
// holds its SHA-256 digest only.

#include "access/store.h"
#include "api/app_state.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/log.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/accounts.h"
#include "api/routes/auth/handlers.h"
#include "access/password.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "json/query.h"
#include "mail/send_email.h"

namespace brevanto::api {
namespace {

struct InviteClientBody {
  std::string company_id;
  std::string email;
  std::string display_name;
  std::optional<std::vector<std::string>> group_ids;
};

struct AcceptInviteBody {
  std::string token;
  std::string password;
};

struct InviteInfoQuery {
  std::string token;
};

constexpr auto kInviteValidity = std::chrono::hours(24 * 7);
constexpr std::size_t kMinPasswordBytes = 8;

struct Invite {
  std::string stored_token;  // the digest, or the token itself in rows of the older form
  std::string company_id;
  std::string email;
  std::string display_name;
  std::string group_ids_json;
  std::string expires_at;
};

core::DomainError invite_error(std::string_view reason) {
  return core::DomainError::validation("error.invite." + std::string(reason));
}

// The pending invitation of a presented token (exactly as presented), or the refusal.
Invite pending_invite(const storage::SqliteStorage& storage, const std::string& token) {
  std::optional<Invite> invite;
  bool used = false;
  auto conn = storage.acquire();
  // Rows of an older form hold the 32-character token itself; a digest match comes first.
  storage::query(
      *conn,
      "SELECT token, company_id, email, display_name, group_ids_json, expires_at, used_at FROM user_invites "
      "WHERE token = ?1 OR (length(?2) = 32 AND token = ?2) ORDER BY token = ?1 DESC LIMIT 1",
      [&](const storage::Row& row) {
        invite = Invite{row.text("token"),        row.text("company_id"),     row.text("email"),
                        row.text("display_name"), row.text("group_ids_json"), row.text("expires_at")};
        used = row.type("used_at") == storage::ColumnType::Text;  // any other value counts as none
      },
      sha256_hex(token), token);
  if (!invite) throw invite_error("unknown_token");
  if (used) throw invite_error("already_used");
  if (invite->expires_at < access::now_rfc3339()) throw invite_error("expired");
  return *invite;
}

std::string accept_url(const storage::SqliteStorage& storage, const std::string& token) {
  std::string base = storage::get_setting(storage, "default", "public_base_url", "");
  while (base.ends_with('/')) base.pop_back();
  return base + "/klant-accept.html?token=" + token;
}

std::string invite_mail_body(const std::string& name, const std::string& company, const std::string& link) {
  return "Beste " + name + ",\n\n" + company +
         " heeft een klant-portal voor je klaargezet in Brevanto.\n"
         "Via deze omgeving kun je:\n"
         "- Bonnen en facturen uploaden zodat je accountant ze direct verwerkt\n"
         "- Je administratie meekijken (read-only)\n"
         "- Boekingen markeren als 'priv\u00e9' zodat ze niet zakelijk worden verwerkt\n\n"
         "Klik onderstaande link om een wachtwoord te kiezen en in te loggen:\n\n" +
         link +
         "\n\nDe link is 7 dagen geldig. Zie 'm je niet? Check je spam-map.\n\n"
         "Vragen? Stuur ze rechtstreeks naar " +
         company + ".\n";
}

std::vector<std::string> klant_group(const storage::SqliteStorage& storage, const std::string& company_id) {
  auto conn = storage.acquire();
  std::vector<std::string> ids;
  storage::query(
      *conn, "SELECT id FROM groups WHERE company_id = ?1 AND name = 'Klant' AND is_system = 1 LIMIT 1",
      [&](const storage::Row& row) { ids.push_back(row.text("id")); }, company_id);
  if (ids.empty()) throw invite_error("no_klant_group");
  return ids;
}

std::vector<std::string> stored_group_ids(const std::string& text) {
  try {
    return json::read_stored<std::vector<std::string>>(text);
  } catch (const std::exception&) {
    return {};  // an unreadable list gives company access without groups
  }
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::InviteClientBody> {
  using T = api::InviteClientBody;
  static constexpr std::string_view name = "InviteClientBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::email>("email"),
      field<&T::display_name>("display_name"),
      field<&T::group_ids>("group_ids"),
  };
};

template <>
struct JsonRecord<api::AcceptInviteBody> {
  using T = api::AcceptInviteBody;
  static constexpr std::string_view name = "AcceptInviteBody";
  static constexpr MemberDesc members[] = {field<&T::token>("token"), field<&T::password>("password")};
};

template <>
struct QueryRecord<api::InviteInfoQuery> {
  using T = api::InviteInfoQuery;
  static constexpr QueryMember members[] = {query_field<&T::token>("token")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply invite_client(RequestContext& ctx) {
  const auto body = json_body<InviteClientBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string inviter = require_company_permission(ctx.app(), ctx.request.headers, "admin.users");
  const std::string email = core::to_lower(core::trim(body.email));
  if (email.find('@') == std::string::npos) throw invite_error("invalid_email");
  const std::string name(core::trim(body.display_name));
  if (name.empty()) throw invite_error("no_name");
  const std::vector<std::string> groups =
      body.group_ids && !body.group_ids->empty() ? *body.group_ids : klant_group(storage, body.company_id);

  const std::string token = core::new_uuid_simple();
  const std::string expires_at = core::format_rfc3339_utc(core::now() + kInviteValidity);
  {
    auto conn = storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO user_invites (token, company_id, email, display_name, group_ids_json, invited_by, "
                     "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     sha256_hex(token), body.company_id, email, name, json::to_json(groups), inviter, expires_at);
  }

  const std::string link = accept_url(storage, token);
  const std::string company_name = storage::get_setting(storage, body.company_id, "company_name", body.company_id);
  std::string mail_status = "sent";
  if (auto error = mail::send_email(storage, email, company_name + " \u2014 uitnodiging Brevanto klant-portal",
                                    invite_mail_body(name, company_name, link))) {
    mail_status = "failed";
    module_logger(kAuthLogTarget)->warn("invite-mail mislukt: {}", *error);
  }
  audit::insert_audit_log(storage, body.company_id, "client_invite", "user", email,
                   "mail=" + mail_status + " expires=" + expires_at);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("invited");
  w.key("token");
  w.string(token);
  w.key("expires_at");
  w.string(expires_at);
  w.key("accept_url");
  w.string(link);
  w.key("mail_status");
  w.string(mail_status);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply invite_info(RequestContext& ctx) {
  const auto request = query<InviteInfoQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const Invite invite = pending_invite(storage, request.token);
  std::string company_name;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, "SELECT name FROM companies WHERE id = ?1",
        [&](const storage::Row& row) { company_name = row.text("name"); }, invite.company_id);
  }
  json::Writer w;
  w.begin_object();
  w.key("email");
  w.string(invite.email);
  w.key("display_name");
  w.string(invite.display_name);
  w.key("company_name");
  w.string(company_name);
  w.key("expires_at");
  w.string(invite.expires_at);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply accept_invite(RequestContext& ctx) {
  const auto body = json_body<AcceptInviteBody>(ctx);
  if (body.password.size() < kMinPasswordBytes) throw invite_error("password_too_short");
  const storage::SqliteStorage& storage = ctx.app().storage;
  const Invite invite = pending_invite(storage, body.token);
  {
    auto conn = storage.acquire();
    if (storage::query_int(*conn, "SELECT COUNT(*) FROM users WHERE username = ?1", invite.email) > 0) {
      throw invite_error("user_exists");
    }
  }
  NewUser user{core::new_uuid(), invite.email, access::hash_password(body.password), invite.display_name, invite.email};

  // The account, its access and the used mark are one transaction: an invitation is never left
  // pending beside the account it made. Of two concurrent acceptances the second meets the
  // taken username.
  {
    auto tx = storage.begin();
    insert_user(tx.conn(), user);
    grant_access(tx.conn(), user.id, {invite.company_id}, stored_group_ids(invite.group_ids_json));
    storage::execute(tx.conn(), "UPDATE user_invites SET used_at = ?1 WHERE token = ?2", access::now_rfc3339(),
                     invite.stored_token);
    tx.commit();
  }
  audit::insert_audit_log(storage, invite.company_id, "client_invite_accepted", "user", user.id, invite.email);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("activated");
  w.key("user_id");
  w.string(user.id);
  w.key("username");
  w.string(invite.email);
  w.key("company_id");
  w.string(invite.company_id);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
