/*
 * Builds a company's IMAP configuration from its stored settings. Host and user name are read
 * first, and the password is opened only when both are present, so a mailbox without them never
 * touches the secret.
 */
#include "mailbox/config.h"

#include <charconv>

#include "settings/secrets.h"
#include "storage/own_setting.h"

namespace brevanto::mailbox {

std::uint16_t parse_port(std::string_view text) {
  constexpr std::uint16_t kDefault = 993;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return kDefault;
  // Wider than a port, so the range check sees 70000 as it is before the cast, which would cut it
  // to 4464.
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return kDefault;
  return static_cast<std::uint16_t>(value);
}

std::optional<ImapConfig> read_mailbox_settings(const storage::SqliteStorage& storage, const std::string& company_id) {
  ImapConfig config;
  config.host = storage::get_own_setting(storage, company_id, "mailbox_imap_host").value_or("");
  config.username = storage::get_own_setting(storage, company_id, "mailbox_imap_username").value_or("");
  if (config.host.empty() || config.username.empty()) return std::nullopt;
  config.password = settings::get_own_secret_setting(storage, company_id, "mailbox_imap_password").value_or("");
  if (config.password.empty()) return std::nullopt;
  // Port and folder have defaults and do not decide whether a mailbox exists, so they are read
  // last.
  config.port = parse_port(storage::get_setting(storage, company_id, "mailbox_imap_port", "993"));
  config.folder = storage::get_setting(storage, company_id, "mailbox_imap_folder", "INBOX");
  return config;
}

}  // namespace brevanto::mailbox
