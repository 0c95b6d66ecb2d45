#pragma once
// DomainError: the one error type of the system. Operations throw it; the API frame
// turns it into the JSON error reply. what() is the display text.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/decimal.h"

namespace brevanto::core {

class DomainError : public std::exception {
 public:
  enum class Kind {
    NotFound, AlreadyExists, Validation, PeriodClosed, NotBalanced, AuthFailed,
    AccessDenied, RateLimited, Storage, Import, Export, Internal
  };

  static DomainError not_found(std::string entity, std::string id);
  static DomainError already_exists(std::string entity, std::string id);
  static DomainError validation(std::string text);
  static DomainError period_closed(std::int32_t year, std::uint8_t period);
  static DomainError not_balanced(Decimal debit, Decimal credit);
  static DomainError auth_failed(std::string text);
  static DomainError access_denied(std::string text);
  static DomainError rate_limited(std::string text);
  static DomainError storage(std::string text);
  static DomainError import_error(std::string text);
  static DomainError export_error(std::string text);
  // Wraps any other failure: a message with an optional chain of causes.
  static DomainError internal(std::string message, std::vector<std::string> causes = {});

  Kind kind() const { return kind_; }
  // The display text ("Not found: journal with id 'M'").
  const char* what() const noexcept override { return display_.c_str(); }
  const std::string& display() const { return display_; }
  // The structural form (variant name and fields), for the message start-up stops with.
  std::string diagnostic() const;

  // Fields; which are set depends on the kind.
  const std::string& entity() const { return entity_; }
  const std::string& id() const { return id_; }
  const std::string& text() const { return text_; }  // the text of text-carrying kinds
  std::int32_t year() const { return year_; }
  std::uint8_t period() const { return period_; }
  const Decimal& debit() const { return debit_; }
  const Decimal& credit() const { return credit_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // Names what the error is about beyond its kind's own fields, such as the position of the
  // entry of a list it was raised for or the member it refuses: the error reply adds these to
  // its parameters.
  using Param = std::variant<std::int64_t, std::string>;
  void add_param(std::string name, Param value) { extra_params_.emplace_back(std::move(name), std::move(value)); }
  const std::vector<std::pair<std::string, Param>>& extra_params() const { return extra_params_; }

 private:
  DomainError(Kind kind, std::string display) : kind_(kind), display_(std::move(display)) {}
  // The kinds that carry one text: displayed as the prefix followed by the text.
  static DomainError with_text(Kind kind, const char* prefix, std::string text);

  Kind kind_;
  std::string display_;
  std::string entity_, id_, text_;
  std::int32_t year_ = 0;
  std::uint8_t period_ = 0;
  Decimal debit_, credit_;
  std::vector<std::string> causes_;
  std::vector<std::pair<std::string, Param>> extra_params_;
};

const char* to_string(DomainError::Kind kind);

}  // namespace brevanto::core
