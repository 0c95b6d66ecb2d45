/*
 * Fills the process environment from a config.env file and turns environment variables into typed
 * start-up settings. The readers see what the environment holds when they are called, so
 * load_config_env has to run before them, and before other threads start, because setenv is not
 * safe beside concurrent getenv calls. The numeric readers keep a default when a value does not
 * read and append a note to the caller's list, which unreadable_text turns into a sentence. Bind
 * addresses are parsed to a canonical form and printed back with a port.
 */
#include "app/config.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/unicode.h"

namespace brevanto::app {

namespace fs = std::filesystem;

namespace {

bool is_valid_utf8(std::string_view text) { return core::sanitize_utf8(text) == text; }

// The environment refuses an empty key; a NUL byte would silently cut the text short.
bool settable(std::string_view key, std::string_view value) {
  return !key.empty() && key.find('\0') == std::string_view::npos && value.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_config_env(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> settings;
  std::size_t pos = 0;
  // pos may equal the size: for "A=1\n" the second round sees an empty line at 4 and skips it,
  // then pos becomes 5 and the loop ends.
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = core::trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // "A = b=c" gives the key "A" and the value "b=c". A line such as "=x" is kept with an empty
    // key, which load_config_env leaves out through settable.
    settings.emplace_back(std::string(core::trim(line.substr(0, eq))), std::string(core::trim(line.substr(eq + 1))));
  }
  return settings;
}

fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

void load_config_env(const fs::path& exe_dir, const fs::path& cwd) {
  for (const fs::path& dir : {exe_dir, cwd}) {
    if (dir.empty()) continue;
    const fs::path file = dir / "config.env";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling config.env link counts as existing and
    // keeps the search from moving on to the current folder.
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    // The first file that exists is the one, even when it cannot be used.
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole text is checked before the first setenv, so a file with one bad byte changes
    // nothing rather than applying half its settings.
    if (!in.is_open() || in.bad() || !is_valid_utf8(text)) return;
    for (const auto& [key, value] : parse_config_env(text)) {
      // Settings are applied in file order with overwriting on, so the last line for a repeated
      // key wins.
      if (settable(key, value)) ::setenv(key.c_str(), value.c_str(), 1);
    }
    return;
  }
}

void load_config_env() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  load_config_env(executable_dir(), ec ? fs::path() : cwd);
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing comes back as an empty string, not as absent; callers that treat
  // both alike test for it themselves.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool single_user_enabled() {
  const auto value = env_text("BREVANTO_SINGLE_USER");
  if (!value) return false;
  const std::string_view v = core::trim(*value);
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

std::string database_path(std::string_view url) {
  constexpr std::string_view kScheme = "sqlite:";
  if (!url.starts_with(kScheme)) return std::string(url);
  std::string_view path = url.substr(kScheme.size());
  if (path.starts_with("//")) path.remove_prefix(2);
  return std::string(path.substr(0, path.find('?')));
}

DatabaseLocation database_from_env() {
  DatabaseLocation db;
  db.url = env_text("DATABASE_URL").value_or(std::string(kDefaultDatabaseUrl));
  db.path = database_path(db.url);
  return db;
}

std::string unreadable_text(const UnreadableValue& unreadable) {
  std::string text = unreadable.variable + " value \"" + unreadable.value + "\" is not " + unreadable.expected +
                     "; the default " + unreadable.used + " is used";
  // Since values are literal, the line "PORT=8080 # web" yields the value "8080 # web"; the hint
  // explains why that did not read.
  if (unreadable.value.find('#') != std::string::npos) {
    text += " (config.env takes no comment behind a value: put it on a line of its own)";
  }
  return text;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so port is at most 65535 before the next step and 32 bits cannot
    // overflow, however long the text. Leading zeros pass: "0080" is 80.
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

std::uint16_t port_from_env(std::vector<UnreadableValue>& unreadable) {
  constexpr std::uint16_t kDefault = 8080;
  const std::optional<std::string> value = env_text("PORT");
  if (!value || value->empty()) return kDefault;
  if (const std::optional<std::uint16_t> port = parse_port(*value)) return *port;
  unreadable.push_back({"PORT", *value, "a port number from 0 to 65535", std::to_string(kDefault)});
  return kDefault;
}

namespace {

// A whole decimal number within [low, high] from the variable; nothing when it is absent or
// empty, and nothing but a note in unreadable when it is anything else.
std::optional<std::uint32_t> bounded_number(const char* variable, std::uint32_t low, std::uint32_t high,
                                            std::uint64_t used, std::vector<UnreadableValue>& unreadable) {
  const std::optional<std::string> value = env_text(variable);
  if (!value || value->empty()) return std::nullopt;
  const auto unread = [&]() -> std::optional<std::uint32_t> {
    unreadable.push_back({variable, *value,
                          "a whole number from " + std::to_string(low) + " to " + std::to_string(high),
                          std::to_string(used)});
    return std::nullopt;
  };
  std::uint64_t number = 0;
  for (char c : *value) {
    // Testing number before it grows keeps it within ten times high plus 9, far inside 64 bits.
    // With high 3600, "360001" stops at its last digit, while "36000" gets through the loop and is
    // caught by the range test below.
    if (c < '0' || c > '9' || number > high) return unread();
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number < low || number > high) return unread();
  return static_cast<std::uint32_t>(number);
}

}  // namespace

api::TransportLimits transport_limits_from_env(std::vector<UnreadableValue>& unreadable) {
  api::TransportLimits limits;
  // The setting is in seconds but the field in milliseconds: 10,000 ms becomes 10, the default
  // named in the note.
  const auto default_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.header_timeout).count();
  if (auto seconds = bounded_number("BREVANTO_HEADER_TIMEOUT_SECS", 1, 3600,
                                    static_cast<std::uint64_t>(default_seconds), unreadable)) {
    limits.header_timeout = std::chrono::seconds(*seconds);
  }
  if (auto cap = bounded_number("BREVANTO_MAX_CONNECTIONS_PER_CLIENT", 1, 100000, limits.max_connections_per_client,
                                unreadable)) {
    limits.max_connections_per_client = *cap;
  }
  return limits;
}

std::optional<BindAddress> parse_bind_address(std::string_view text) {
  const std::string given(text);
  unsigned char buf[16];
  char canonical[INET6_ADDRSTRLEN];
  // inet_pton wants all four decimal parts, so "127.1" is refused. The bytes are in network order,
  // which makes buf[0] the first part and 127 there the whole loopback block.
  if (inet_pton(AF_INET, given.c_str(), buf) == 1) {
    inet_ntop(AF_INET, buf, canonical, sizeof canonical);
    return BindAddress{canonical, false, buf[0] == 127};
  }
  if (inet_pton(AF_INET6, given.c_str(), buf) == 1) {
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    inet_ntop(AF_INET6, buf, canonical, sizeof canonical);
    return BindAddress{canonical, true, std::equal(std::begin(buf), std::end(buf), std::begin(kLoopback))};
  }
  return std::nullopt;
}

std::string socket_address_text(const BindAddress& address, std::uint16_t port) {
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  const std::string host = address.ipv6 ? "[" + address.ip + "]" : address.ip;
  return host + ":" + std::to_string(port);
}

}  // namespace brevanto::app
