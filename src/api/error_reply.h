#pragma once
// The one place where a DomainError becomes an HTTP reply: status, and the JSON error reply
// {"error", "error_key", "error_params"} in that order. Database and internal texts go to the
// log only.

#include "api/http.h"
#include "core/error.h"

namespace brevanto::api {

Reply api_error_response(const core::DomainError& error);

}  // namespace brevanto::api
