/*
 * Carries an invitation from the administrator's request to a working account. Inviting stores a
 * row under the token's digest and then mails the link with the raw token; reading and accepting
 * both hash the presented token to find that row and pass the same checks for unknown, used and
 * expired. Groups are settled when the invitation is made, kept as JSON in its row and granted on
 * acceptance. Refusals are validation errors under the "error.invite." prefix, while a failed mail
 * is reported in the result instead.
 */
#include "access/invitations.h"

#include <spdlog/spdlog.h>

#include "access/log.h"
#include "access/password.h"
#include "access/store.h"
#include "audit/writer.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/error.h"
#include "core/log.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "json/record.h"
#include "mail/send_email.h"

namespace brevanto::access {

namespace {

// 168 hours. The mail text says "7 dagen" in words of its own, so the two must change together.
constexpr auto kInviteValidity = std::chrono::hours(24 * 7);
// Counts bytes, not characters: in UTF-8 four letters "é" take 8 bytes and pass.
constexpr std::size_t kMinInvitePasswordBytes = 8;
constexpr std::string_view kCompanyName = "SELECT name FROM companies WHERE id = ?1";

core::DomainError invite_error(std::string_view reason) {
  return core::DomainError::validation("error.invite." + std::string(reason));
}

// The pending invitation of a presented token (exactly as presented), or the refusal.
Invite pending_invite(const storage::SqliteStorage& storage, const std::string& token) {
  auto found = find_invite(storage, core::sha256_hex(token));
  if (!found) throw invite_error("unknown_token");
  // Tested before the expiry, so an invitation that was used and has since run out reports
  // "already_used".
  if (found->used) throw invite_error("already_used");
  // The times are compared as text, which follows time order only while both sides keep the same
  // UTC layout. An expiry equal to the present moment still passes.
  if (found->invite.expires_at < now_rfc3339()) throw invite_error("expired");
  return found->invite;
}

// The base address is read from the "default" settings, whichever company invites. All trailing
// slashes are dropped so that the path adds exactly one; a base that is empty or only slashes
// leaves a result starting with "/", which invite_client takes as the sign of a relative link.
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

// Turns an empty result into a refusal, so that an invitation relying on the default group is not
// stored without any group.
std::vector<std::string> klant_group(const storage::SqliteStorage& storage, const std::string& company_id) {
  auto ids = klant_group_ids(storage, company_id);
  if (ids.empty()) throw invite_error("no_klant_group");
  return ids;
}

// Reads back the JSON list that invite_client wrote into the invitation.
std::vector<std::string> stored_group_ids(const std::string& text) {
  try {
    return json::read_stored<std::vector<std::string>>(text);
  } catch (const std::exception&) {
    return {};  // an unreadable list gives company access without groups
  }
}

}  // namespace

SentInvite invite_client(const storage::SqliteStorage& storage, const std::string& inviter,
                         const InviteRequest& request) {
  // Trimmed and lower-cased here because accept_invite uses the stored address unchanged as the
  // user name.
  const std::string email = core::to_lower(core::trim(request.email));
  if (email.find('@') == std::string::npos) throw invite_error("invalid_email");
  const std::string name(core::trim(request.display_name));
  if (name.empty()) throw invite_error("no_name");
  // An empty list is treated like an absent one. The fallback can throw, and does so before
  // anything is stored or mailed.
  const std::vector<std::string> groups = request.group_ids && !request.group_ids->empty()
                                              ? *request.group_ids
                                              : klant_group(storage, request.company_id);

  // The raw token exists only in this result and the link built from it; the row gets the digest.
  // The status starts as "sent" and is changed only if the mail fails.
  SentInvite sent{core::new_uuid_simple(), core::format_rfc3339_utc(core::now() + kInviteValidity), "", "sent",
                  std::nullopt, std::nullopt};
  // Stored before the mail goes out, so a link that reaches the client has its row, and a failed
  // insert sends nothing.
  insert_invite(storage, NewInvite{core::sha256_hex(sent.token), request.company_id, email, name, json::to_json(groups),
                                   inviter, sent.expires_at});

  sent.accept_url = accept_url(storage, sent.token);
  if (sent.accept_url.starts_with('/')) sent.link_warning = kRelativeLinkWarning;
  const std::string company = storage::company_display_name(storage, request.company_id);
  sent.mail_error = mail::send_email(storage, email, company + " \u2014 uitnodiging Brevanto klant-portal",
                                     invite_mail_body(name, company, sent.accept_url));
  if (sent.mail_error) {
    sent.mail_status = "failed";
    core::module_logger(kAuthLogTarget)->warn("invite-mail mislukt: {}", *sent.mail_error);
  }
  // Written after the mail attempt so that it can record the outcome. The address stands in for a
  // user id, as no account exists yet.
  audit::insert_audit_log(storage, request.company_id, "client_invite", "user", email,
                          "mail=" + sent.mail_status + " expires=" + sent.expires_at);
  return sent;
}

// Only reads, so the client can open the link repeatedly before accepting. The company name stays
// empty when no company row matches.
InviteInfo invite_info(const storage::SqliteStorage& storage, const std::string& token) {
  const Invite invite = pending_invite(storage, token);
  std::string company_name;
  // The acquired connection is a temporary that lives to the end of this whole statement, and so
  // for the entire query.
  storage::query(
      *storage.acquire(), kCompanyName, [&](const storage::Row& row) { company_name = row.text("name"); },
      invite.company_id);
  return InviteInfo{invite.email, invite.display_name, company_name, invite.expires_at};
}

AcceptedInvite accept_invite(const storage::SqliteStorage& storage, const std::string& token,
                             const std::string& password) {
  // The cheapest test comes first, before any database read or password hashing.
  if (password.size() < kMinInvitePasswordBytes) throw invite_error("password_too_short");
  const Invite invite = pending_invite(storage, token);
  // Gives the ordinary case a clear refusal and spares the costly hash below.
  if (username_taken(storage, invite.email)) throw invite_error("user_exists");
  // The password is hashed here, ahead of the transaction, because Argon2 is slow by design and
  // would hold the transaction open meanwhile.
  const NewUser user{core::new_uuid(), invite.email, hash_password(password), invite.display_name, invite.email};

  // The account, its access and the used mark are one transaction: an invitation is never left
  // pending beside the account it made. Of two concurrent acceptances the second meets the
  // taken username.
  {
    auto tx = storage.begin();
    insert_user(tx.conn(), user);
    grant_access(tx.conn(), user.id, {invite.company_id}, stored_group_ids(invite.group_ids_json));
    mark_invite_used(tx.conn(), invite.stored_token, now_rfc3339());
    tx.commit();
  }
  // Runs after the commit, so an acceptance that failed leaves no entry claiming that it
  // succeeded.
  audit::insert_audit_log(storage, invite.company_id, "client_invite_accepted", "user", user.id, invite.email);
  return AcceptedInvite{user.id, invite.email, invite.company_id};
}

}  // namespace brevanto::access
