// The statements of access/store.h over one-time codes: the steps of used two-factor codes,
// password-reset codes and client invitations. The last two tables hold the SHA-256 digest of a
// code, never the code.

#include "access/store.h"
#include "core/error.h"

namespace brevanto::access {

namespace {

// A row comes back only when the step was stored: new, or later than the one recorded.
constexpr std::string_view kClaimTotpStep =
    "INSERT INTO totp_used_steps (user_id, last_step) VALUES (?1, ?2) ON CONFLICT (user_id) DO UPDATE "
    "SET last_step = excluded.last_step WHERE excluded.last_step > totp_used_steps.last_step RETURNING 1";

constexpr std::string_view kRecordTotpStep =
    "INSERT INTO totp_used_steps (user_id, last_step) VALUES (?1, ?2) "
    "ON CONFLICT (user_id) DO UPDATE SET last_step = excluded.last_step";

constexpr std::string_view kVoidResetCodes =
    "UPDATE password_reset_tokens SET used = 1 WHERE user_id = ?1 AND used = 0";
constexpr std::string_view kInsertResetCode =
    "INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES (?1, ?2, ?3)";
constexpr std::string_view kFindResetCode =
    "SELECT user_id, expires_at, used FROM password_reset_tokens WHERE token = ?1";
constexpr std::string_view kMarkResetCodeUsed = "UPDATE password_reset_tokens SET used = 1 WHERE token = ?1";

// Only by digest: a row that held a token itself (an older form) lets nobody in.
constexpr std::string_view kFindInvite =
    "SELECT token, company_id, email, display_name, group_ids_json, expires_at, used_at FROM user_invites "
    "WHERE token = ?1";
constexpr std::string_view kInsertInvite =
    "INSERT INTO user_invites (token, company_id, email, display_name, group_ids_json, invited_by, expires_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kMarkInviteUsed = "UPDATE user_invites SET used_at = ?1 WHERE token = ?2";

}  // namespace

bool claim_totp_step(const storage::SqliteStorage& storage, const std::string& user_id, std::int64_t step) {
  return storage::query_int(*storage.acquire(), kClaimTotpStep, user_id, step) == 1;
}

void record_totp_step(const storage::SqliteStorage& storage, const std::string& user_id, std::int64_t step) {
  storage::execute(*storage.acquire(), kRecordTotpStep, user_id, step);
}

void void_reset_codes(storage::Connection& conn, const std::string& user_id) {
  try {
    storage::execute(conn, kVoidResetCodes, user_id);
  } catch (const core::DomainError&) {
    // The older codes still run out within their hour.
  }
}

void insert_reset_code(storage::Connection& conn, const std::string& digest, const std::string& user_id,
                       const std::string& expires_at) {
  storage::execute(conn, kInsertResetCode, digest, user_id, expires_at);
}

std::optional<ResetCode> find_reset_code(storage::Connection& conn, const std::string& digest) {
  std::optional<ResetCode> code;
  storage::query(
      conn, kFindResetCode,
      [&](const storage::Row& row) {
        code = ResetCode{row.text("user_id"), row.text("expires_at"), row.integer("used") != 0};
      },
      digest);
  return code;
}

void mark_reset_code_used(storage::Connection& conn, const std::string& digest) {
  storage::execute(conn, kMarkResetCodeUsed, digest);
}

std::optional<FoundInvite> find_invite(const storage::SqliteStorage& storage, const std::string& digest) {
  std::optional<FoundInvite> found;
  auto conn = storage.acquire();
  storage::query(
      *conn, kFindInvite,
      [&](const storage::Row& row) {
        found = FoundInvite{Invite{row.text("token"), row.text("company_id"), row.text("email"),
                                   row.text("display_name"), row.text("group_ids_json"), row.text("expires_at")},
                            row.type("used_at") == storage::ColumnType::Text};  // any other value counts as none
      },
      digest);
  return found;
}

void insert_invite(const storage::SqliteStorage& storage, const NewInvite& invite) {
  auto conn = storage.acquire();
  storage::execute(*conn, kInsertInvite, invite.digest, invite.company_id, invite.email, invite.display_name,
                   invite.group_ids_json, invite.invited_by, invite.expires_at);
}

void mark_invite_used(storage::Connection& conn, const std::string& stored_token, const std::string& used_at) {
  storage::execute(conn, kMarkInviteUsed, used_at, stored_token);
}

}  // namespace brevanto::access
