#pragma once
// The one place where a DomainError becomes an HTTP reply: status, and the JSON error reply
// {"error", "error_key", "error_params"} in that order. Database and internal texts go to the
// log only.

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "api/http.h"
#include "core/error.h"

namespace brevanto::api {

Reply api_error_response(const core::DomainError& error);
// The body of that reply alone, for a reply that reports a failure beside what succeeded (an
// invitation made whose mail did not go out).
nlohmann::ordered_json api_error_body(const core::DomainError& error);

// An upload over its size limit as the JSON error reply: 413 with the key
// "error.upload.too_large" and the limit in whole MiB as the parameter `max_mb`.
Reply upload_too_large_response(std::size_t max_bytes);
// 413 for a body over its route's limit: "error.request.too_large" and the limit in bytes as
// the parameter `limit`.
Reply request_too_large_response(std::size_t limit);

// Work the server turns away for now because too much of its kind runs already, as the JSON
// error reply: 503 with the key, and "retry-after" in whole seconds.
Reply busy_response(std::string_view key, std::chrono::seconds retry_after);

// An outside service that gave no answer (connection, TLS, time limit) as the JSON error reply:
// 502 with the key and the message; the transport's detail goes to the log only.
Reply service_unreachable_response(const std::string& key, const std::string& message, const std::string& detail);

// The text of one failed item in a reply that lists many (batch rows, bulk actions, imported
// entries): the error's display text, but for a storage or internal failure the error reply's
// own message, so the database's text goes to the log only.
std::string item_error_text(const core::DomainError& error);

}  // namespace brevanto::api
