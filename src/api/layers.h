#pragma once
// The common layers of the API router: response headers, request trace and CORS.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/router.h"

namespace brevanto::api {

struct CorsConfig {
  bool any_origin = false;
  std::vector<std::string> origins;  // exact texts, in order; used when !any_origin
};

// Reads an origin list as BREVANTO_CORS_ORIGINS holds it (absent or not UTF-8: the empty text).
CorsConfig parse_cors_origins(std::optional<std::string_view> value);
CorsConfig cors_config_from_env();

// Answers every OPTIONS request as a preflight; adds allow-origin (when allowed) and vary to
// every reply.
Layer cors_layer(CorsConfig config);
// Logs each request at debug level; a 5xx answer, or a failure that escaped the inner
// layers, at error level with its latency.
Layer trace_layer();
// The five security headers of API replies, each set only when the reply lacks it.
Layer response_headers_layer();
// The request's nested reads share one database connection (storage::ConnectionScope), which
// it holds only while it reads: slow work between reads holds none.
Layer connection_scope_layer();

}  // namespace brevanto::api
