/*
 * Gives each error kind its texts from one table: the prefix of the log text, the name in the
 * diagnostic form and the message key for clients. The constructor joins prefix and detail once,
 * so what() only hands out a stored string. On the way to a reply the detail is logged and
 * dropped; the key and any reply parameters go on.
 */
#include "integrations/error.h"

#include <array>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "integrations/log.h"

namespace brevanto::integrations {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view prefix;
  std::string_view key;
};

// Indexed by the numeric value of Kind, so the rows must stand in the order of the enum; a new
// kind needs its row at the same position.
constexpr std::array<KindInfo, 8> kKinds{{
    {"UnknownProvider", "unknown provider: ", "error.integrations.unknown_provider"},
    {"NotFound", "integration not found: ", "error.integrations.not_found"},
    {"InvalidCredentials", "credentials invalid: ", "error.integrations.invalid_credentials"},
    {"Crypto", "encryption failed: ", "error.integrations.crypto"},
    {"Network", "network error: ", "error.integrations.network"},
    {"Provider", "provider returned error: ", "error.integrations.provider"},
    {"Config", "config invalid: ", "error.integrations.config"},
    {"Storage", "storage error: ", "error.integrations.storage"},
}};

const KindInfo& info(IntegrationError::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

// The text is built from detail_, not from the moved-from parameter, and so relies on detail_
// being declared before text_.
IntegrationError::IntegrationError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), text_(std::string(info(kind).prefix) + detail_) {}

std::string IntegrationError::diagnostic() const {
  std::string out(info(kind_).name);
  out += "(\"";
  for (char c : detail_) {
    // Quotes and backslashes are escaped, so the detail a"b ends up as "a\"b" between the outer
    // quotes.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

std::string IntegrationError::message_key() const { return std::string(info(kind_).key); }

IntegrationError IntegrationError::credentials_unreadable(const std::string& integration_id, const std::string& cause) {
  IntegrationError error(Kind::Crypto, "credentials of integration " + integration_id +
                                           " do not open with this installation's master key, enter them again (" +
                                           cause + ")");
  error.reply_params_ = "integration_id=" + integration_id + "&enter_again=credentials";
  return error;
}

core::DomainError integration_error_to_api(const IntegrationError& error) {
  log()->warn("{}", error.what());
  if (error.reply_params().empty()) return core::DomainError::validation(error.message_key());
  // A bar separates key and parameters, as in
  // error.integrations.crypto|integration_id=42&enter_again=credentials.
  return core::DomainError::validation(error.message_key() + "|" + error.reply_params());
}

}  // namespace brevanto::integrations
