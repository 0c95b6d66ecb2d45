#pragma once
// The one error type of the integrations framework. Its text ("credentials invalid: ...")
// goes to the log only; its diagnostic form (Crypto("...")) ends a failed start-up.

#include <exception>
#include <string>

namespace brevanto::integrations {

class IntegrationError : public std::exception {
 public:
  enum class Kind { UnknownProvider, NotFound, InvalidCredentials, Crypto, Network, Provider, Config, Storage };

  IntegrationError(Kind kind, std::string detail);

  static IntegrationError unknown_provider(std::string id) { return {Kind::UnknownProvider, std::move(id)}; }
  static IntegrationError crypto(std::string detail) { return {Kind::Crypto, std::move(detail)}; }
  static IntegrationError storage(std::string detail) { return {Kind::Storage, std::move(detail)}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The human-readable text: the kind's prefix, then the detail.
  const char* what() const noexcept override { return text_.c_str(); }
  // The variant name with the detail in double quotes: Crypto("ciphertext too short").
  std::string diagnostic() const;

 private:
  Kind kind_;
  std::string detail_;
  std::string text_;
};

}  // namespace brevanto::integrations
