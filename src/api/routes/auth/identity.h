#pragma once
// Who is calling, as the handlers of the auth group (and the administrator checks of other
// groups) see it, and the session rows they open. The caller's user with a permission in
// company "default" is require_company_permission (api/permissions/checks.h); the token of a
// request is session_token there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "json/writer.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

// 127.0.0.0/8, ::1 and IPv4-mapped 127.x addresses.
bool is_loopback_address(std::string_view address);

// The client address of rate-limit keys and audit details. The forwarding headers
// (x-forwarded-for: its first entry; else x-real-ip) are believed only from a loopback peer,
// that is a reverse proxy on this machine; otherwise the peer address counts, so a remote
// caller cannot pick its own limiter bucket or audit address. "unknown" when nothing is known.
std::string client_ip(const Request& request);

// The distinct names of the user's groups in every company, sorted; empty when the query fails.
std::vector<std::string> user_group_names(const storage::SqliteStorage& storage, const std::string& user_id);

// The user is in a group named "Admin" (any company) and no other active user is. Throws
// Storage when either query fails, so no guard passes on a database fault.
bool is_last_admin(const storage::SqliteStorage& storage, const std::string& user_id);

// session_duration_hours of company "default" as a signed whole number ("+12", "-1"); 24 for
// any other text and for values whose expiry the clock cannot hold.
std::int64_t session_duration_hours(const storage::SqliteStorage& storage);
// Inserts a new session of the user (id a random UUID) expiring after the session duration;
// returns its id. Throws Storage.
std::string open_session(const storage::SqliteStorage& storage, const std::string& user_id, bool verified);

// The "user" member of the login answers.
struct SessionUser {
  std::string id;
  std::string username;
  std::string display_name;
  std::vector<std::string> groups;
  std::vector<std::string> companies;
  std::optional<std::string> locale;  // left out when absent
};
void write_session_user(json::Writer& w, const SessionUser& user);
// {"status": "ok", "session_id": ..., "user": {...}}
std::string session_answer(const std::string& session_id, const SessionUser& user);

}  // namespace brevanto::api
