#include "access/oidc/client_secret.h"

#include "core/error.h"
#include "integrations/error.h"

namespace brevanto::oidc {

namespace {

constexpr std::string_view kSealedPrefix = "enc:";

const integrations::MasterKey& require_key(const integrations::MasterKey* key) {
  if (!key) throw core::DomainError::internal("OIDC secret error: no master key");
  return *key;
}

}  // namespace

std::string seal_client_secret(const integrations::MasterKey* key, std::string_view secret) {
  try {
    const integrations::Bytes sealed = integrations::encrypt_credentials(require_key(key), secret);
    return std::string(kSealedPrefix) + integrations::base64_encode(sealed.data(), sealed.size());
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal(std::string("OIDC secret error: ") + e.what());
  }
}

std::string open_client_secret(const integrations::MasterKey* key, std::string_view stored) {
  if (!stored.starts_with(kSealedPrefix)) return std::string(stored);
  try {
    const integrations::Bytes sealed = integrations::base64_decode(stored.substr(kSealedPrefix.size()));
    const integrations::Bytes opened = integrations::decrypt_credentials(require_key(key), sealed);
    return std::string(opened.begin(), opened.end());
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal(std::string("OIDC secret error: stored client secret unreadable (") + e.what() +
                                      ")");
  }
}

}  // namespace brevanto::oidc
