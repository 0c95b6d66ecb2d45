#pragma once
// The running version and the update check. The check asks the release manifest at the
// address of the administrator-only setting `update_check_url` (company "default") whether a
// newer release exists. The manifest is outside data: only four text members are taken from
// it and passed on as text (its download address is never fetched or run), and every failure
// becomes an answer that says so, never an HTTP error.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "storage/sqlite_storage.h"

namespace brevanto::ops {

// The maker's release manifest: the default of `update_check_url`; an installation sets its own.
inline constexpr const char* kDefaultUpdateCheckUrl = "https://updates.brevanto.example/releases/latest.json";

// Installation-level test setting, read from the process environment (or config.env): an
// address that replaces the setting's and may be plain http, so that tests reach a local stub.
// Unset in production.
inline constexpr const char* kUpdateCheckUrlOverrideVariable = "BREVANTO_UPDATE_CHECK_URL_OVERRIDE";

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

// White space trimmed at both ends, then every leading lower-case "v" removed; the rest cut at
// each character that is no ASCII digit (one separator per character, a multi-byte one
// included); the first three pieces are major, minor and patch. A missing or empty piece, or
// one above 4294967295, is 0. Never fails.
Version parse_version(std::string_view text);

// The check is switched off: no update is known.
struct UpdateCheckOff {
  std::string current;
};

// The manifest could not be read: no update is known.
struct UpdateCheckFailed {
  std::string current;
  std::string reason;  // "client build: ", "fetch: ", "HTTP <status> <phrase>" or "parse: " ...
  std::string source;  // the manifest address used
};

struct UpdateCheckDone {
  std::string current;
  std::string latest;  // empty when the manifest has no text `latest`
  std::optional<std::string> released_at;
  std::optional<std::string> download_url;
  std::optional<std::string> notes;
  bool update_available = false;
  std::string source;
};

using UpdateCheck = std::variant<UpdateCheckOff, UpdateCheckFailed, UpdateCheckDone>;

struct UpdateCheckOptions {
  std::optional<std::string> url_override;
  std::chrono::milliseconds time_limit{5'000};   // the whole request
  std::size_t max_manifest_bytes = 256 * 1024;
};

// The defaults, with the test address when the variable is set and not empty.
UpdateCheckOptions update_check_options_from_env();

// Off when `update_check_enabled` is exactly "false"; else one GET of the manifest.
UpdateCheck check_for_update(const storage::SqliteStorage& storage, const UpdateCheckOptions& options);

}  // namespace brevanto::ops
