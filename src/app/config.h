#pragma once
// The start-up configuration: the optional config.env file that fills the process
// environment, and the environment variables that start-up reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/server.h"

namespace brevanto::app {

// The setting lines of a config.env text, in order: trimmed lines that are not empty, do not
// begin with "#" and hold "=", split at the first "=" into a trimmed key and value. Line feeds
// end lines; a carriage return before one is dropped. Values are literal (quotes kept).
std::vector<std::pair<std::string, std::string>> parse_config_env(std::string_view text);

// Loads "config.env" from the executable's folder, else from the current folder: only the
// first one that exists is used, and one that is unreadable or not UTF-8 loads nothing.
// Its settings replace inherited values. Lines whose key the environment refuses are skipped.
void load_config_env();
// The same with the two folders given (an empty path is skipped).
void load_config_env(const std::filesystem::path& exe_dir, const std::filesystem::path& cwd);

// The folder of the running executable (empty when unknown).
std::filesystem::path executable_dir();

// An environment variable's value; a value that is not valid UTF-8 counts as absent.
std::optional<std::string> env_text(const char* name);

// BREVANTO_SINGLE_USER trimmed is exactly "1", "on", "yes" or "true".
bool single_user_enabled();

inline constexpr std::string_view kDefaultDatabaseUrl = "sqlite:./data/brevanto.db";

struct DatabaseLocation {
  std::string url;   // DATABASE_URL, else the default
  std::string path;  // the file path the storage opens for that URL
};
DatabaseLocation database_from_env();
// The file path of a database URL: the text after "sqlite:" ("//" and a "?..." query
// dropped, as the storage does), or the whole value when it has another form.
std::string database_path(std::string_view url);

// A start-up value that is set but does not read. The start names it and the default it takes
// instead, in the log and on standard error, rather than replacing it silently.
struct UnreadableValue {
  std::string variable;  // "PORT"
  std::string value;     // as given
  std::string expected;  // what it should be: "a port number from 0 to 65535"
  std::string used;      // the default taken instead: "8080"
};
// "PORT value \"abc\" is not a port number from 0 to 65535; the default 8080 is used", and a
// hint when the value holds "#" (config.env has no comments behind a value).
std::string unreadable_text(const UnreadableValue& unreadable);

// An unsigned 16-bit decimal number with an optional leading "+"; nothing for anything else.
std::optional<std::uint16_t> parse_port(std::string_view text);

// PORT read by parse_port; 8080 when absent or empty, and when it does not read, which is then
// added to unreadable.
std::uint16_t port_from_env(std::vector<UnreadableValue>& unreadable);

// The transport's limits, defaults but for two settings: BREVANTO_HEADER_TIMEOUT_SECS, the
// seconds a request head may take to arrive (1 to 3600), and BREVANTO_MAX_CONNECTIONS_PER_CLIENT,
// the open connections one client address may hold (1 to 100000; behind a reverse proxy every
// client shares the proxy's address). A value that is not such a whole number keeps the default
// and, unless empty, is added to unreadable.
api::TransportLimits transport_limits_from_env(std::vector<UnreadableValue>& unreadable);

// A listening address: an IPv4 or IPv6 literal (no host names).
struct BindAddress {
  std::string ip;  // in its canonical text form
  bool ipv6 = false;
  bool loopback = false;  // 127.0.0.0/8 or ::1
};
std::optional<BindAddress> parse_bind_address(std::string_view text);
// "127.0.0.1:8080", "[::1]:8080".
std::string socket_address_text(const BindAddress& address, std::uint16_t port);

}  // namespace brevanto::app
