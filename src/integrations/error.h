#pragma once
// The one error type of the integrations framework. Its text ("credentials invalid: ...")
// goes to the log only; its diagnostic form (Crypto("...")) ends a failed start-up.

#include <exception>
#include <string>

#include "core/error.h"

namespace brevanto::integrations {

class IntegrationError : public std::exception {
 public:
  enum class Kind { UnknownProvider, NotFound, InvalidCredentials, Crypto, Network, Provider, Config, Storage };

  IntegrationError(Kind kind, std::string detail);

  static IntegrationError unknown_provider(std::string id) { return {Kind::UnknownProvider, std::move(id)}; }
  static IntegrationError crypto(std::string detail) { return {Kind::Crypto, std::move(detail)}; }
  static IntegrationError storage(std::string detail) { return {Kind::Storage, std::move(detail)}; }
  static IntegrationError not_found(std::string id) { return {Kind::NotFound, std::move(id)}; }
  static IntegrationError config(std::string detail) { return {Kind::Config, std::move(detail)}; }
  // Crypto: the stored credentials of the integration do not open under the installation's key
  // (sealed under another installation's, or damaged): they must be entered again.
  static IntegrationError credentials_unreadable(const std::string& integration_id, const std::string& cause);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The human-readable text: the kind's prefix, then the detail.
  const char* what() const noexcept override { return text_.c_str(); }
  // The variant name with the detail in double quotes: Crypto("ciphertext too short").
  std::string diagnostic() const;
  // "error.integrations." followed by the kind in snake case: what clients and stored run
  // records see, never the detail.
  std::string message_key() const;
  // What the reply names besides the key ("integration_id=...&enter_again=credentials"), or empty.
  const std::string& reply_params() const { return reply_params_; }

 private:
  Kind kind_;
  std::string detail_;
  std::string text_;
  std::string reply_params_;
};

// The error as the routes answer it: Validation with the message key (400) and its reply
// parameters, after a warning that carries the text with its detail, which only the log sees.
core::DomainError integration_error_to_api(const IntegrationError& error);

}  // namespace brevanto::integrations
