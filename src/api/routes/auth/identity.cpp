#include "api/routes/auth/identity.h"

#include <arpa/inet.h>

#include <cstring>

#include "api/app_state.h"
#include "core/error.h"
#include "core/unicode.h"
#include "integrations/context.h"

namespace brevanto::api {

namespace {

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

const integrations::MasterKey* master_key(const AppState& app) {
  return app.integrations ? &app.integrations->master_key : nullptr;
}

}  // namespace brevanto::api
