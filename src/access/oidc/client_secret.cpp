/*
 * Converts a provider's client secret to and from its stored text, turning cipher failures into
 * domain errors whose kind depends on the direction: internal when sealing, validation when
 * opening.
 */
#include "access/oidc/client_secret.h"

#include "core/error.h"
#include "integrations/error.h"

namespace brevanto::oidc {

namespace {

const integrations::MasterKey& require_key(const integrations::MasterKey* key) {
  if (!key) throw core::DomainError::internal("OIDC secret error: no master key");
  return *key;
}

}  // namespace

std::string seal_client_secret(const integrations::MasterKey* key, std::string_view secret) {
  try {
    return integrations::seal_text(require_key(key), secret);
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal(std::string("OIDC secret error: ") + e.what());
  }
}

std::string open_client_secret(const integrations::MasterKey* key, std::string_view stored) {
  // This test must stay ahead of require_key, which throws on a null key.
  if (!integrations::is_sealed_text(stored)) return std::string(stored);
  try {
    return integrations::open_sealed_text(require_key(key), stored);
  } catch (const integrations::IntegrationError&) {
    // Unlike sealing, opening drops the cipher's own message.
    throw core::DomainError::validation("error.oauth.client_secret_unreadable");
  }
}

}  // namespace brevanto::oidc
