#include "api/routes/auth/identity.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "api/app_state.h"
#include "api/router.h"
#include "core/error.h"
#include "core/unicode.h"
#include "integrations/context.h"
#include "settings/settings.h"

namespace brevanto::api {

namespace {

// Both spellings of one address (an IPv4-mapped IPv6 address is its IPv4 address), as bytes;
// nothing for a text that is no address.
std::optional<std::string> address_bytes(std::string_view text) {
  const std::string address(core::trim_ascii(text));
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 4);
  if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return std::nullopt;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes, mapped, 12) == 0) return std::string(reinterpret_cast<char*>(bytes + 12), 4);
  return std::string(reinterpret_cast<char*>(bytes), 16);
}

// The comma-separated pieces of a text, trimmed, empty ones left out.
std::vector<std::string_view> list_entries(std::string_view text) {
  std::vector<std::string_view> entries;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = core::trim_ascii(text.substr(0, comma));
    if (!entry.empty()) entries.push_back(entry);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return entries;
}

bool is_trusted(std::string_view address, const std::vector<std::string>& trusted) {
  const std::optional<std::string> bytes = address_bytes(address);
  return bytes && std::find(trusted.begin(), trusted.end(), *bytes) != trusted.end();
}

// The client the trusted proxies report: the right-most forwarded address that is none of
// them, else x-real-ip.
std::optional<std::string> forwarded_client(const Headers& headers, const std::vector<std::string>& trusted) {
  std::vector<std::string_view> hops;
  // Each proxy may add a header of its own rather than extend the one there: all count, in order.
  for (const Header& header : headers) {
    if (!header_name_equals(header.name, "x-forwarded-for") || !is_visible_ascii(header.value)) continue;
    for (const std::string_view hop : list_entries(header.value)) hops.push_back(hop);
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    if (is_trusted(*hop, trusted)) continue;
    // Our own proxy wrote this entry; anything but an address means it is not one of ours.
    if (!address_bytes(*hop)) return std::nullopt;
    return std::string(*hop);
  }
  if (auto real = visible_header(headers, "x-real-ip")) {
    const std::string_view address = core::trim_ascii(*real);
    if (address_bytes(address)) return std::string(address);
  }
  return std::nullopt;
}

}  // namespace

std::string client_ip(const Request& request, std::string_view trusted_proxies) {
  if (request.peer_address.empty()) return "unknown";
  std::vector<std::string> trusted;
  for (const std::string_view entry : list_entries(trusted_proxies)) {
    if (auto bytes = address_bytes(entry)) trusted.push_back(std::move(*bytes));
  }
  if (is_trusted(request.peer_address, trusted)) {
    if (auto client = forwarded_client(request.headers, trusted)) return *client;
  }
  return request.peer_address;
}

std::string client_ip(const RequestContext& ctx) {
  const std::string key(settings::kTrustedProxiesSetting);
  return client_ip(ctx.request, storage::get_setting(ctx.app().storage, "default", key, ""));
}

const integrations::MasterKey* master_key(const AppState& app) {
  return app.integrations ? &app.integrations->master_key : nullptr;
}

}  // namespace brevanto::api
