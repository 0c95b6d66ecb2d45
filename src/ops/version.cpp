/*
 * Asks a release manifest whether a newer version exists and turns each expected failure into a
 * reason the user can be shown. check_for_update() reads the settings, chooses the address and
 * hands it to fetch_manifest(), which gives back either the parsed document or a text saying what
 * went wrong. The versions are then compared as numbers. The environment is read apart from this,
 * in update_check_options_from_env(), so a caller can also pass options of its own.
 */
#include "ops/version.h"

#include <cstdlib>
#include <limits>

#include "core/unicode.h"
#include "core/version.h"
#include "json/error.h"
#include "json/free_value.h"
#include "json/record.h"
#include "net/http.h"
#include "net/status_text.h"

namespace brevanto::ops {
namespace {

// Digits only; empty or above the 32-bit range gives 0.
std::uint32_t piece_value(std::u32string_view piece) {
  std::uint64_t value = 0;
  for (const char32_t digit : piece) {
    value = value * 10 + (digit - U'0');
    // Checked after each digit, so the 64-bit value stays below 42949672960 and cannot wrap,
    // however long the piece is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

// A member of the manifest when it is a text.
std::optional<std::string> text_member(const json::FreeValue& manifest, const char* name) {
  if (!manifest.is_object()) return std::nullopt;
  const auto member = manifest.find(name);
  if (member == manifest.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// The manifest, or the reason the check failed.
std::variant<json::FreeValue, std::string> fetch_manifest(const std::string& url, const UpdateCheckOptions& options) {
  net::Options request_options;
  request_options.connect_timeout = options.time_limit;
  request_options.total_timeout = options.time_limit;
  request_options.max_response_bytes = options.max_manifest_bytes;
  // Plain http is let through only for the override address; one from the settings must be https.
  request_options.https_only = !options.url_override;
  // The address is the administrator's own setting (or the test stub's), not outside input.
  request_options.address_check = net::AddressCheck::None;
  net::Response reply;
  try {
    reply = net::fetch(net::Request{"GET", url, {"Accept: application/json"}, {}}, request_options);
  } catch (const net::Error& e) {
    switch (e.kind()) {
      case net::Error::Kind::Unavailable:
      case net::Error::Kind::OutOfMemory:
        return std::string("client build: ") + e.what();
      case net::Error::Kind::TooLarge:  // the body could not be read whole
        return std::string("parse: ") + e.what();
      default:
        return std::string("fetch: ") + e.what();
    }
  }
  // Decided before the body is parsed, so an error page is reported by its status and not as bad
  // JSON.
  if (reply.status < 200 || reply.status > 299) return "HTTP " + net::status_text(reply.status);
  try {
    return json::read_stored<json::FreeValue>(reply.body);
  } catch (const json::JsonError& e) {
    return std::string("parse: ") + e.what();
  }
}

}  // namespace

Version parse_version(std::string_view text) {
  std::string_view rest = core::trim(text);
  while (rest.starts_with('v')) rest.remove_prefix(1);
  const std::u32string chars = core::decode_utf8(rest);
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t index = 0;
  std::size_t start = 0;
  // The step at i == size closes the last piece as a separator would. "v1.4.2-rc1" gives 1, 4, 2
  // and stops there; "1.4" gives 1, 4, 0; "1..3" gives 1, 0, 3.
  for (std::size_t i = 0; i <= chars.size() && index < 3; ++i) {
    if (i < chars.size() && chars[i] >= U'0' && chars[i] <= U'9') continue;
    parts[index++] = piece_value(std::u32string_view(chars).substr(start, i - start));
    start = i + 1;
  }
  return Version{parts[0], parts[1], parts[2]};
}

UpdateCheckOptions update_check_options_from_env() {
  UpdateCheckOptions options;
  const char* value = std::getenv(kUpdateCheckUrlOverrideVariable);
  // A variable that is set but empty counts as unset.
  if (value != nullptr && *value != '\0') options.url_override = value;
  return options;
}

UpdateCheck check_for_update(const storage::SqliteStorage& storage, const UpdateCheckOptions& options) {
  const std::string current = kVersion;
  // Other spellings, such as "False" or "0", leave the check on.
  if (storage::get_setting(storage, "default", "update_check_enabled", "true") == "false") {
    return UpdateCheckOff{current};
  }
  const std::string url = options.url_override
                              ? *options.url_override
                              : storage::get_setting(storage, "default", "update_check_url", kDefaultUpdateCheckUrl);
  auto manifest = fetch_manifest(url, options);
  if (auto* reason = std::get_if<std::string>(&manifest)) {
    // The reason can be moved out because the manifest variant is not used after this return.
    return UpdateCheckFailed{current, std::move(*reason), url};
  }
  const json::FreeValue& document = std::get<json::FreeValue>(manifest);
  // The false is a placeholder: the comparison below needs `latest` in place first.
  UpdateCheckDone done{current, text_member(document, "latest").value_or(""),
                       text_member(document, "released_at"), text_member(document, "download_url"),
                       text_member(document, "notes"), false, url};
  // A missing or unreadable `latest` parses as 0.0.0, which is above no version, so no update is
  // announced. Numbers are compared, not text: 1.10.0 is above 1.9.3.
  done.update_available = parse_version(done.latest) > parse_version(current);
  return done;
}

}  // namespace brevanto::ops
