/*
 * Builds errors through one named factory per kind and turns them back into text. Each factory
 * composes the display text first and then stores the values it came from as fields. diagnostic()
 * picks the fields to print by kind, so a factory and its case there have to agree on which fields
 * are set.
 */
#include "core/error.h"

#include <array>
#include <cstdio>

namespace brevanto::core {
namespace {

// A text as a double-quoted literal with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(ch));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

DomainError DomainError::not_found(std::string entity, std::string id) {
  // The message copies entity and id, so it has to be built before they are moved into the fields
  // below.
  DomainError e(Kind::NotFound, "Not found: " + entity + " with id '" + id + "'");
  e.entity_ = std::move(entity);
  e.id_ = std::move(id);
  return e;
}

DomainError DomainError::already_exists(std::string entity, std::string id) {
  DomainError e(Kind::AlreadyExists, "Already exists: " + entity + " with id '" + id + "'");
  e.entity_ = std::move(entity);
  e.id_ = std::move(id);
  return e;
}

DomainError DomainError::period_closed(std::int32_t year, std::uint8_t period) {
  // to_string promotes the 8-bit period to int, so period 3 prints as "3" and not as a control
  // character.
  DomainError e(Kind::PeriodClosed, "Period " + std::to_string(period) + " of year " + std::to_string(year) +
                                        " is closed - no mutations allowed");
  e.year_ = year;
  e.period_ = period;
  return e;
}

DomainError DomainError::not_balanced(Decimal debit, Decimal credit) {
  DomainError e(Kind::NotBalanced,
                "Transaction not balanced: debit " + debit.to_string() + " != credit " + credit.to_string());
  e.debit_ = debit;
  e.credit_ = credit;
  return e;
}

DomainError DomainError::with_text(Kind kind, const char* prefix, std::string text) {
  // The display text is joined while text is still intact; only then is text moved into its field,
  // which keeps it without the prefix.
  DomainError e(kind, prefix + text);
  e.text_ = std::move(text);
  return e;
}

DomainError DomainError::validation(std::string text) {
  return with_text(Kind::Validation, "Validation error: ", std::move(text));
}
DomainError DomainError::auth_failed(std::string text) {
  return with_text(Kind::AuthFailed, "Authentication failed: ", std::move(text));
}
DomainError DomainError::access_denied(std::string text) {
  return with_text(Kind::AccessDenied, "Access denied: ", std::move(text));
}
DomainError DomainError::rate_limited(std::string text) {
  return with_text(Kind::RateLimited, "Too many requests: ", std::move(text));
}
DomainError DomainError::storage(std::string text) {
  return with_text(Kind::Storage, "Storage error: ", std::move(text));
}
DomainError DomainError::import_error(std::string text) {
  return with_text(Kind::Import, "Import error: ", std::move(text));
}
DomainError DomainError::export_error(std::string text) {
  return with_text(Kind::Export, "Export error: ", std::move(text));
}

DomainError DomainError::internal(std::string message, std::vector<std::string> causes) {
  // The empty prefix makes the display text equal to the message; causes appear only in
  // diagnostic().
  DomainError e = with_text(Kind::Internal, "", std::move(message));
  e.causes_ = std::move(causes);
  return e;
}

std::string DomainError::diagnostic() const {
  const std::string name = to_string(kind_);
  switch (kind_) {
    case Kind::NotFound:
    case Kind::AlreadyExists:
      return name + " { entity: " + quoted(entity_) + ", id: " + quoted(id_) + " }";
    case Kind::PeriodClosed:
      return name + " { year: " + std::to_string(year_) + ", period: " + std::to_string(period_) + " }";
    case Kind::NotBalanced:
      return name + " { debit: " + debit_.to_string() + ", credit: " + credit_.to_string() + " }";
    case Kind::Internal:
      // With causes the form has named fields; without them it falls through to the single-text
      // form, as in Internal("x").
      if (!causes_.empty()) {
        std::string out = name + " { message: " + quoted(text_) + ", causes: [";
        for (std::size_t i = 0; i < causes_.size(); ++i) out += (i ? ", " : "") + quoted(causes_[i]);
        return out + "] }";
      }
      [[fallthrough]];
    default:
      return name + "(" + quoted(text_) + ")";
  }
}

const char* to_string(DomainError::Kind kind) {
  // Indexed by the enumerator's value, so the names must stand in the order of Kind; a new kind
  // needs its name at the same position.
  static constexpr std::array<const char*, 12> kNames{
      "NotFound", "AlreadyExists", "Validation", "PeriodClosed", "NotBalanced", "AuthFailed",
      "AccessDenied", "RateLimited", "Storage", "Import", "Export", "Internal"};
  return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace brevanto::core
