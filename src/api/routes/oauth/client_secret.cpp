/*
 * Turns a provider's client secret into its stored text and back, and hands both directions to the
 * access library as one pair of functions. Cipher errors are turned into internal domain errors on
 * the way.
 */
#include "api/routes/oauth/client_secret.h"

#include "api/app_state.h"
#include "core/error.h"
#include "integrations/context.h"
#include "integrations/error.h"

namespace brevanto::api {

namespace {

// This prefix alone tells a sealed value from a clear one, so changing it would make stored
// secrets pass for clear text.
constexpr std::string_view kSealedPrefix = "enc:";

// The result refers into the application state and is not a copy of the key.
const integrations::MasterKey& master_key(const AppState& app) {
  if (!app.integrations) throw core::DomainError::internal("OIDC secret error: no master key");
  return app.integrations->master_key;
}

std::string seal_client_secret(const AppState& app, std::string_view secret) {
  try {
    const integrations::Bytes sealed = integrations::encrypt_credentials(master_key(app), secret);
    return std::string(kSealedPrefix) + integrations::base64_encode(sealed.data(), sealed.size());
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal(std::string("OIDC secret error: ") + e.what());
  }
}

std::string open_client_secret(const AppState& app, std::string_view stored) {
  // A clear value returns before the key is asked for, so it can be read even without a master
  // key.
  if (!stored.starts_with(kSealedPrefix)) return std::string(stored);
  try {
    // The four characters of the prefix are cut off first, since they are not part of the base64:
    // "enc:AAAA" decodes "AAAA".
    const integrations::Bytes sealed = integrations::base64_decode(stored.substr(kSealedPrefix.size()));
    const integrations::Bytes opened = integrations::decrypt_credentials(master_key(app), sealed);
    return std::string(opened.begin(), opened.end());
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal(std::string("OIDC secret error: stored client secret unreadable (") + e.what() +
                                      ")");
  }
}

}  // namespace

oidc::SecretCipher client_secret_cipher(const AppState& app) {
  // Both functions hold a reference to the state, and the key is looked up at each use, not when
  // the pair is made.
  return oidc::SecretCipher{[&app](std::string_view secret) { return seal_client_secret(app, secret); },
                            [&app](std::string_view stored) { return open_client_secret(app, stored); }};
}

}  // namespace brevanto::api
