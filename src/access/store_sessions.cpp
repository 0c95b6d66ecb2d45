// The session statements of access/store.h.

#include <charconv>

#include "access/store.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/uuid.h"

namespace brevanto::access {

namespace {

// Expiry is compared as text, which follows time order only while both sides have the same UTC
// format. open_session and now_rfc3339 both use format_rfc3339_utc for that reason. A session that
// expires exactly now is already over.
constexpr std::string_view kCurrentSessionUser =
    "SELECT u.id FROM sessions s JOIN users u ON s.user_id = u.id "
    "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1 AND s.verified = 1";
// No join with users here: neither the verified flag nor an inactive user stops a match.
constexpr std::string_view kUnexpiredSessionUser = "SELECT user_id FROM sessions WHERE id = ?1 AND expires_at > ?2";
// Leaves out the verified test, so a session that still awaits verification finds its holder.
constexpr std::string_view kSessionHolder =
    "SELECT s.user_id, u.username FROM sessions s JOIN users u ON s.user_id = u.id "
    "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1";
// Filters on the id alone; expiry, verified and active are returned for the caller to check.
constexpr std::string_view kFindSession =
    "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.active, u.locale, u.totp_secret "
    "FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?1";
constexpr std::string_view kInsertSession =
    "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kMarkSessionVerified = "UPDATE sessions SET verified = 1 WHERE id = ?1";
constexpr std::string_view kDeleteSession = "DELETE FROM sessions WHERE id = ?1";
// ?2 NULL keeps none.
constexpr std::string_view kDeleteUserSessions = "DELETE FROM sessions WHERE user_id = ?1 AND id IS NOT ?2";

constexpr std::int64_t kDefaultSessionHours = 24;
// About 228 years either way: far inside the range of the clock's nanosecond instants.
constexpr std::int64_t kMaxSessionHours = 2'000'000;

// from_chars accepts a minus but no plus, so the plus is removed first: "+12" gives 12. The second
// test refuses "+-5", which would otherwise pass as -5.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be consumed, so "12h" is refused, as is a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A session row is kept under the SHA-256 digest of its token, so that a copy of the database
// (a backup, a download) holds no token that would pass as a session.
std::string row_id(std::string_view token) { return core::sha256_hex(token); }

}  // namespace

std::string now_rfc3339() { return core::format_rfc3339_utc(core::now()); }

std::optional<std::string> current_session_user(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  std::optional<std::string> user;
  storage::query(
      *conn, kCurrentSessionUser, [&](const storage::Row& row) { user = row.text("id"); }, row_id(session_id),
      now_rfc3339());
  return user;
}

std::optional<std::string> unexpired_session_user(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  std::optional<std::string> user;
  storage::query(
      *conn, kUnexpiredSessionUser, [&](const storage::Row& row) { user = row.text("user_id"); }, row_id(session_id),
      now_rfc3339());
  return user;
}

std::optional<SessionHolder> session_holder(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  std::optional<SessionHolder> holder;
  storage::query(
      *conn, kSessionHolder,
      [&](const storage::Row& row) { holder = SessionHolder{row.text("user_id"), row.text("username")}; },
      row_id(session_id), now_rfc3339());
  return holder;
}

std::optional<SessionRow> find_session(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  std::optional<SessionRow> session;
  storage::query(
      *conn, kFindSession,
      [&](const storage::Row& row) {
        session = SessionRow{row.text("user_id"),      row.text("expires_at"),     row.integer("verified"),
                             row.text("username"),     row.text("display_name"),   row.integer("active"),
                             row.opt_text("locale"),   row.opt_text("totp_secret")};
      },
      row_id(session_id));
  return session;
}

std::int64_t session_duration_hours(const storage::SqliteStorage& storage) {
  auto hours = parse_signed(storage::get_setting(storage, "default", "session_duration_hours", "24"));
  // Both limits are themselves allowed: 2000000 is kept and 2000001 becomes 24. The check has to
  // come before the value is added to the clock, where a huge number of hours could overflow.
  // Negative values pass, so "-1" opens sessions that expired an hour ago.
  if (!hours || *hours > kMaxSessionHours || *hours < -kMaxSessionHours) return kDefaultSessionHours;
  return *hours;
}

std::string open_session(const storage::SqliteStorage& storage, const std::string& user_id, bool verified) {
  const std::string token = core::new_uuid();
  // The duration is read before the connection is taken, so this function holds none while the
  // setting is looked up.
  const std::string expires_at =
      core::format_rfc3339_utc(core::now() + std::chrono::hours(session_duration_hours(storage)));
  auto conn = storage.acquire();
  storage::execute(*conn, kInsertSession, row_id(token), user_id, expires_at, verified);
  // The caller gets the token itself, since the row has only its digest and the token cannot be
  // recovered from that.
  return token;
}

// Checks neither expiry nor user, so the caller has to have judged the session first. An unknown
// token updates no row and raises no error.
void mark_session_verified(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kMarkSessionVerified, row_id(session_id));
}

void delete_session(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDeleteSession, row_id(session_id));
}

void delete_user_sessions(storage::Connection& conn, const std::string& user_id,
                          std::optional<std::string_view> keep_session_id) {
  // Without a session to keep, this stays empty and is bound as NULL. "id IS NOT NULL" then holds
  // for every stored digest and all the user's sessions go, whereas "id != NULL" would match none.
  // A kept token is hashed first because the rows hold digests.
  std::optional<std::string> kept;
  if (keep_session_id) kept = row_id(*keep_session_id);
  storage::execute(conn, kDeleteUserSessions, user_id, kept);
}

}  // namespace brevanto::access
