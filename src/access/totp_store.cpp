#include "access/totp_store.h"

#include <algorithm>

#include "core/error.h"
#include "integrations/error.h"

namespace brevanto::access {

namespace {

bool is_base32_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
  });
}

const integrations::MasterKey& master_key(const integrations::MasterKey* key) {
  if (!key) throw core::DomainError::internal("TOTP error: no master key");
  return *key;
}

// A secret sealed under another installation's key (a database moved without its key file)
// or damaged: only a new set-up helps, after an administrator has reset the second factor.
core::DomainError unreadable() { return core::DomainError::validation("error.auth.totp_setup_again"); }

}  // namespace

std::string seal_totp_secrets(const integrations::MasterKey* key, const TotpSecrets& secrets) {
  // Base32 texts hold no blank, so one blank separates the two.
  std::string plain = secrets.current;
  if (secrets.pending) plain += " " + *secrets.pending;
  try {
    return integrations::seal_text(master_key(key), plain);
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal(std::string("TOTP error: ") + e.what());
  }
}

TotpSecrets open_totp_secrets(const integrations::MasterKey* key, std::string_view stored) {
  if (is_base32_text(stored)) return TotpSecrets{std::string(stored), std::nullopt};
  if (!integrations::is_sealed_text(stored)) throw unreadable();
  std::string plain;
  try {
    plain = integrations::open_sealed_text(master_key(key), stored);
  } catch (const integrations::IntegrationError&) {
    throw unreadable();
  }
  const auto blank = plain.find(' ');
  if (blank == std::string::npos) return TotpSecrets{plain, std::nullopt};
  return TotpSecrets{plain.substr(0, blank), plain.substr(blank + 1)};
}

}  // namespace brevanto::access
