#pragma once
// Client invitations: an administrator invites a client into a company's client portal; the
// client reads what the invitation is for and accepts it with a password of their own, which
// makes an ordinary user account. The token is valid for 7 days and works once; the database
// holds its SHA-256 digest only.

#include <optional>
#include <string>
#include <vector>

#include "access/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

struct InviteRequest {
  std::string company_id;
  std::string email;
  std::string display_name;
  std::optional<std::vector<std::string>> group_ids;  // the company's "Klant" group when none
};

struct SentInvite {
  std::string token;
  std::string expires_at;
  std::string accept_url;
  std::string mail_status;  // "sent" or "failed"
  // Why the mail did not go out (mail::send_email's text) when mail_status is "failed".
  std::optional<std::string> mail_error;
  // Set when the link is only a path on this server (public_base_url is empty), which no mail
  // program can open: says so and names the setting that makes it whole.
  std::optional<std::string> link_warning;
};

inline constexpr const char* kRelativeLinkWarning =
    "The acceptance link is relative because public_base_url is empty: set public_base_url to the "
    "server's public address so that the mailed link opens";

// Stores the invitation, mails the link and records it; a mail that does not go out leaves
// the invitation standing, its link in the reply. Throws Validation
// "error.invite.invalid_email", "error.invite.no_name", "error.invite.no_klant_group".
SentInvite invite_client(const storage::SqliteStorage& storage, const std::string& inviter,
                         const InviteRequest& request);

struct InviteInfo {
  std::string email;
  std::string display_name;
  std::string company_name;
  std::string expires_at;
};
// What a pending invitation is for. Throws Validation "error.invite.unknown_token",
// "error.invite.already_used", "error.invite.expired".
InviteInfo invite_info(const storage::SqliteStorage& storage, const std::string& token);

struct AcceptedInvite {
  std::string user_id;
  std::string username;
  std::string company_id;
};
// Makes the account (user name = the invited address), its company access and groups, and
// marks the invitation used, in one transaction. Throws what invite_info throws, and
// Validation "error.invite.password_too_short" (under 8 bytes), "error.invite.user_exists".
AcceptedInvite accept_invite(const storage::SqliteStorage& storage, const std::string& token,
                             const std::string& password);

}  // namespace brevanto::access
