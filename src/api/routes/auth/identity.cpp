#include "api/routes/auth/identity.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "access/store.h"
#include "api/routes/auth/accounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::api {

namespace {

constexpr std::int64_t kDefaultSessionHours = 24;
// About 228 years either way: far inside the range of the clock's nanosecond instants.
constexpr std::int64_t kMaxSessionHours = 2'000'000;

// The first entry of a visible-ASCII header value, trimmed; nothing when empty.
std::optional<std::string> forwarded(const Headers& headers, std::string_view name, bool first_entry) {
  auto value = visible_header(headers, name);
  if (!value) return std::nullopt;
  std::string_view text = *value;
  if (first_entry) text = text.substr(0, text.find(','));
  text = core::trim_ascii(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const auto& text : texts) w.string(text);
  w.end_array();
}

}  // namespace

bool is_loopback_address(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return false;
  static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(bytes, loopback, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
}

std::string client_ip(const Request& request) {
  if (is_loopback_address(request.peer_address)) {
    if (auto address = forwarded(request.headers, "x-forwarded-for", true)) return *address;
    if (auto address = forwarded(request.headers, "x-real-ip", false)) return *address;
  }
  return request.peer_address.empty() ? std::string("unknown") : request.peer_address;
}

std::vector<std::string> user_group_names(const storage::SqliteStorage& storage, const std::string& user_id) {
  std::vector<std::string> names;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn,
        "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g "
        "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name",
        [&](const storage::Row& row) { names.push_back(row.text("name")); }, user_id);
  } catch (const std::exception&) {
    return {};
  }
  return names;
}

bool is_last_admin(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  return is_last_admin_locked(*conn, user_id);
}

std::int64_t session_duration_hours(const storage::SqliteStorage& storage) {
  auto hours = parse_signed(storage::get_setting(storage, "default", "session_duration_hours", "24"));
  if (!hours || *hours > kMaxSessionHours || *hours < -kMaxSessionHours) return kDefaultSessionHours;
  return *hours;
}

std::string open_session(const storage::SqliteStorage& storage, const std::string& user_id, bool verified) {
  const std::string id = core::new_uuid();
  const std::string expires_at =
      core::format_rfc3339_utc(core::now() + std::chrono::hours(session_duration_hours(storage)));
  auto conn = storage.acquire();
  storage::execute(*conn, "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)", id,
                   user_id, expires_at, verified);
  return id;
}

void write_session_user(json::Writer& w, const SessionUser& user) {
  w.begin_object();
  w.key("id");
  w.string(user.id);
  w.key("username");
  w.string(user.username);
  w.key("display_name");
  w.string(user.display_name);
  w.key("groups");
  write_texts(w, user.groups);
  w.key("companies");
  write_texts(w, user.companies);
  if (user.locale) {
    w.key("locale");
    w.string(*user.locale);
  }
  w.end_object();
}

std::string session_answer(const std::string& session_id, const SessionUser& user) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  w.key("session_id");
  w.string(session_id);
  w.key("user");
  write_session_user(w, user);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::api
