/*
 * Turns errors into JSON replies in two steps: error_parts picks status, message, key and
 * parameters by the error's kind, then error_body and error_reply serialise them. Validation and
 * storage errors carry only a text, so their parts are read out of that text. The size-limit and
 * busy replies build a validation error to reuse this path and then overwrite its status. Extra
 * parameters attached to an error are merged in last.
 */
#include "api/error_reply.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "api/log.h"
#include "core/unicode.h"
#include "storage/file_watch.h"
#include "storage/sqlite.h"

namespace brevanto::api {

namespace {

using Json = nlohmann::ordered_json;
using Kind = core::DomainError::Kind;

// Filled by position in the braces below, so the order of the members matters. The default for
// params makes error_params an empty object, not null, when an error has none.
struct ErrorParts {
  int status;
  std::string error;
  std::string key;
  Json params = Json::object();
};

bool is_message_key(std::string_view text) { return text.starts_with("error."); }

// Refusals of a well-formed request whose values the books cannot take, answered like the
// values the body reader refuses.
constexpr std::string_view kUnprocessableKeys[] = {"error.amount.too_large", "error.amount.negative",
                                                    "error.date.out_of_range", "error.date.invalid",
                                                    "error.currency.rate_invalid", "error.currency.rate_too_large",
                                                    "error.currency.converts_to_zero",
                                                    "error.amount.too_many_decimals", "error.amount.invalid",
                                                    "error.text.nul",
                                                    "error.booking.period_mismatch", "error.company.query_mismatch"};

// Refusals of a caller who may do the kind of thing asked, but not this one.
constexpr std::string_view kForbiddenKeys[] = {"error.approval.own_request"};

// The database's refusal of a foreign key; a write that names the reference is answered with the
// same key and text, and the member and value as parameters.
constexpr std::string_view kInvalidReferenceKey = "error.invalid_reference";
// A plain pointer converts implicitly to std::string in the braced returns; a string_view, like
// the key above, has to be converted by hand.
constexpr const char* kInvalidReferenceText = "Invalid reference to a related record";

// "error.key|name=value&name=value": the key before the first "|", then the parameters.
ErrorParts validation_parts(const std::string& text) {
  // Text that is no message key stays the message as it is, under the general key. For a keyed
  // text the message remains the whole text, parameters included, unless a case below replaces it.
  ErrorParts parts{400, text, "error.validation"};
  if (!is_message_key(text)) return parts;
  std::string_view view(text);
  auto bar = view.find('|');
  parts.key = std::string(view.substr(0, bar));
  if (parts.key == kInvalidReferenceKey) parts.error = kInvalidReferenceText;
  // The match is on the whole key, after the parameters are cut off; a key in neither list keeps
  // 400.
  if (std::ranges::find(kUnprocessableKeys, parts.key) != std::end(kUnprocessableKeys)) parts.status = 422;
  if (std::ranges::find(kForbiddenKeys, parts.key) != std::end(kForbiddenKeys)) parts.status = 403;
  if (bar == std::string_view::npos) return parts;
  std::string_view rest = view.substr(bar + 1);
  while (true) {
    auto amp = rest.find('&');
    // "max_mb=20&name=a=b" gives max_mb "20" and name "a=b": the first "=" splits, and values are
    // stored as strings. There is no escaping, so an "&" inside a value would end it, and a piece
    // without "=" is dropped.
    std::string_view piece = rest.substr(0, amp);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos) {
      // A repeated name keeps its first position and takes the later value.
      parts.params[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return parts;
}

ErrorParts storage_parts(const std::string& text) {
  static const auto log = module_logger(kRoutesTarget);
  // Patterns are searched in this lowered copy and so must be lower case themselves; the log gets
  // the text unchanged. The tests run in order and the first match wins, so the company's
  // reference is tried before the general foreign key.
  const std::string lower = core::ascii_lower(text);
  if (lower.find("unique constraint failed") != std::string::npos) {
    log->warn("Storage constraint (unique): {}", text);
    return {409, "Record already exists", "error.already_exists"};
  }
  if (lower.find(storage::kNoSuchCompanyText) != std::string::npos) {
    log->warn("Storage constraint (company_fk): {}", text);
    return {400, "Invalid company reference", "error.invalid_company_id"};
  }
  if (lower.find("foreign key constraint") != std::string::npos) {
    log->warn("Storage constraint (fk): {}", text);
    return {400, kInvalidReferenceText, std::string(kInvalidReferenceKey)};
  }
  if (lower.find("check constraint failed") != std::string::npos) {
    log->warn("Storage constraint (check): {}", text);
    return {400, "Value not allowed", "error.check_constraint"};
  }
  // The file the server writes into is no longer on disk: nothing is written until a restart.
  // The storage log has said why, once.
  if (storage::is_file_gone_text(text)) {
    return {503, "Database file has gone \u2014 writes are refused until the server is restarted",
            "error.storage_gone"};
  }
  // SQLite's texts for damaged pages; the storage log has said so, once.
  if (lower.find("database disk image is malformed") != std::string::npos ||
      lower.find("file is not a database") != std::string::npos) {
    return {500, "The database is damaged \u2014 see server logs", "error.storage_damaged"};
  }
  // Too many writers in line at once: a retry will do, nothing is broken.
  if (lower.rfind("database is busy", 0) == 0) {
    // The test above accepts the phrase only at the start of the text; one that mentions it
    // further on is answered as a general storage error.
    log->warn("Storage busy: {}", text);
    return {503, "Database busy \u2014 please try again", "error.storage_busy"};
  }
  log->error("Storage error: {}", text);
  return {500, "Internal storage error \u2014 see server logs", "error.storage"};
}

ErrorParts error_parts(const core::DomainError& e) {
  switch (e.kind()) {
    case Kind::NotFound:
    case Kind::AlreadyExists: {
      const bool missing = e.kind() == Kind::NotFound;
      // Entity "account" with id "42" reads "account '42' not found" with 404, or "account '42'
      // already exists" with 409.
      ErrorParts parts{missing ? 404 : 409, e.entity() + " '" + e.id() + (missing ? "' not found" : "' already exists"),
                       missing ? "error.not_found" : "error.already_exists"};
      parts.params["entity"] = e.entity();
      parts.params["id"] = e.id();
      return parts;
    }
    case Kind::Validation:
      return validation_parts(e.text());
    case Kind::PeriodClosed: {
      ErrorParts parts{403,
                       "Period " + std::to_string(e.period()) + " of year " + std::to_string(e.year()) + " is closed",
                       "error.period_closed"};
      parts.params["year"] = e.year();
      parts.params["period"] = e.period();
      return parts;
    }
    case Kind::NotBalanced: {
      const std::string debit = e.debit().to_string();
      const std::string credit = e.credit().to_string();
      ErrorParts parts{400, "Transaction not balanced: debit " + debit + " != credit " + credit, "error.not_balanced"};
      // Both amounts go out as the same strings the message shows, not as JSON numbers.
      parts.params["debit"] = debit;
      parts.params["credit"] = credit;
      return parts;
    }
    case Kind::AuthFailed:
      // A text starting with "error." serves as both message and key here, whole: it is not split
      // at "|" as validation texts are.
      return {401, e.text(), is_message_key(e.text()) ? e.text() : "error.auth_failed"};
    case Kind::AccessDenied:
      return {403, e.text(), "error.access_denied"};
    case Kind::RateLimited:
      return {429, e.text(), "error.rate_limited"};
    case Kind::Storage:
      return storage_parts(e.text());
    case Kind::Import:
      return {400, e.text(), "error.import"};
    case Kind::Export:
      return {400, e.text(), "error.export"};
    case Kind::Internal:
      // Leaves the switch for the logged, general 500 below, which also ends the function for a
      // kind without a case.
      break;
  }
  static const auto log = module_logger(kRoutesTarget);
  log->error("Internal error: {}", e.display());
  return {500, "Internal error \u2014 see server logs", "error.internal"};
}

Json error_body(ErrorParts parts) {
  Json body = Json::object();
  // ordered_json writes members in the order they are inserted, so these three lines fix the order
  // in the reply.
  body["error"] = std::move(parts.error);
  body["error_key"] = std::move(parts.key);
  body["error_params"] = std::move(parts.params);
  return body;
}

Reply error_reply(ErrorParts parts) {
  const int status = parts.status;
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw while the error is being answered.
  return Reply::json(status, error_body(std::move(parts)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

ErrorParts error_parts_with_params(const core::DomainError& error) {
  ErrorParts parts = error_parts(error);
  // Runs after the kind's own parameters are set, so an extra one of the same name replaces the
  // value. The visit stores each value with its own type.
  for (const auto& [name, value] : error.extra_params()) {
    std::visit([&, &name = name](const auto& v) { parts.params[name] = v; }, value);
  }
  return parts;
}

}  // namespace

Reply api_error_response(const core::DomainError& error) { return error_reply(error_parts_with_params(error)); }

Json api_error_body(const core::DomainError& error) { return error_body(error_parts_with_params(error)); }

// The division rounds down: 20971520 bytes give max_mb "20", and a limit under 1 MiB would give
// "0". The status is set afterwards because the validation path yields 400 for this key.
Reply upload_too_large_response(std::size_t max_bytes) {
  Reply reply = api_error_response(
      core::DomainError::validation("error.upload.too_large|max_mb=" + std::to_string(max_bytes / (1024 * 1024))));
  reply.status = 413;
  return reply;
}

Reply request_too_large_response(std::size_t limit) {
  Reply reply =
      api_error_response(core::DomainError::validation("error.request.too_large|limit=" + std::to_string(limit)));
  reply.status = 413;
  return reply;
}

// The key must start with "error." to be sent as error_key; otherwise it becomes the message under
// "error.validation". Without parameters in it, message and key are the same text.
Reply busy_response(std::string_view key, std::chrono::seconds retry_after) {
  Reply reply = api_error_response(core::DomainError::validation(std::string(key)));
  reply.status = 503;
  reply.set_header("retry-after", std::to_string(retry_after.count()));
  return reply;
}

// Builds the parts directly, with no DomainError, so key and message are sent exactly as given and
// the parameters stay empty.
Reply service_unreachable_response(const std::string& key, const std::string& message, const std::string& detail) {
  static const auto log = module_logger(kRoutesTarget);
  log->warn("Service unreachable ({}): {}", key, detail);
  return error_reply({502, message, key});
}

// For the two hidden kinds error_parts also does the logging, so each call for such an item can
// write a log line. Other kinds are not logged here, and extra parameters are left out.
std::string item_error_text(const core::DomainError& error) {
  using Kind = core::DomainError::Kind;
  if (error.kind() == Kind::Storage || error.kind() == Kind::Internal) return error_parts(error).error;
  return error.display();
}

}  // namespace brevanto::api
