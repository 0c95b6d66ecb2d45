/*
 * Builds the layers that wrap a request on its way to the handler, each a function that may call
 * next and then change or log the reply. The CORS layer works from a configuration parsed once,
 * usually from the environment, and answers OPTIONS itself without calling next. The trace layer
 * turns an escaped std::exception into an empty 500. The CORS and response-header layers add
 * theirs only after next returns, so an exception passing through them leaves no headers behind.
 */
#include "api/layers.h"

#include <chrono>
#include <cstdlib>

#include "api/app_state.h"
#include "api/log.h"
#include "core/unicode.h"

namespace brevanto::api {

namespace {

const std::vector<std::string> kDefaultOrigins = {"http://localhost", "http://localhost:8080", "http://127.0.0.1",
                                                  "http://127.0.0.1:8080"};

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    // char may be signed, so without the cast UTF-8 bytes from 0x80 up would be negative and count
    // as control bytes.
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
  }
  return false;
}

void add_cors_headers(const CorsConfig& config, const Request& request, Reply& reply) {
  if (config.any_origin) {
    reply.set_header("access-control-allow-origin", "*");
  } else if (auto origin = request.header("origin")) {
    for (const std::string& allowed : config.origins) {
      if (allowed == *origin) {
        reply.set_header("access-control-allow-origin", allowed);
        break;
      }
    }
  }
  // Added rather than set, so a vary header from the handler survives. It is sent even when no
  // origin matched, because a cache must not reuse that answer for another origin.
  reply.add_header("vary", kVary);
}

}  // namespace

CorsConfig parse_cors_origins(std::optional<std::string_view> value) {
  std::string_view text = value.value_or("");
  // Sanitizing changes the text only if it is not valid UTF-8; such a value is dropped whole and
  // the default origins apply.
  if (core::sanitize_utf8(text) != text) text = "";
  text = core::trim(text);
  CorsConfig config;
  if (text == "*") {
    config.any_origin = true;
    return config;
  }
  if (text.empty()) {
    config.origins = kDefaultOrigins;
    return config;
  }
  bool wildcard_dropped = false;
  while (true) {
    auto comma = text.find(',');
    // For "a, *,,b" the pieces are "a", "*", an empty one and "b", leaving the origins "a" and "b"
    // and one warning. A list such as "*,*" leaves none, and the defaults do not step in.
    std::string_view piece = core::trim(text.substr(0, comma));
    if (piece == "*") {
      // A list of origins cannot hold the wildcard: keep the listed origins only.
      wildcard_dropped = true;
    } else if (!piece.empty() && !has_control_byte(piece)) {
      config.origins.emplace_back(piece);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (wildcard_dropped) {
    module_logger("brevanto")->warn("BREVANTO_CORS_ORIGINS: \"*\" among other origins is ignored");
  }
  return config;
}

CorsConfig cors_config_from_env() {
  const char* value = std::getenv("BREVANTO_CORS_ORIGINS");
  return parse_cors_origins(value ? std::optional<std::string_view>(value) : std::nullopt);
}

Layer cors_layer(CorsConfig config) {
  return [config = std::move(config)](RequestContext& ctx, const Next& next) {
    Reply reply;
    if (ctx.request.method == "OPTIONS") {
      reply = Reply::empty(200);
      reply.set_header("access-control-allow-methods", "*");
      reply.set_header("access-control-allow-headers", "*");
    } else {
      reply = next(ctx);
    }
    add_cors_headers(config, ctx.request, reply);
    return reply;
  };
}

Layer trace_layer() {
  // The logger is fetched once, when the layer is built, and shared by the requests that pass
  // through it.
  return [log = module_logger(kRoutesTarget)](RequestContext& ctx, const Next& next) {
    // Only method and path: query texts may carry tokens.
    log->debug("started processing request method={} path={}", ctx.request.method, ctx.request.path);
    // A steady clock keeps the latency right when the system time is adjusted.
    const auto start = std::chrono::steady_clock::now();
    auto latency_ms = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    try {
      Reply reply = next(ctx);
      if (reply.status >= 500) {
        log->error("response failed status={} latency={} ms method={} path={}", reply.status, latency_ms(),
                   ctx.request.method, ctx.request.path);
      } else {
        log->debug("finished processing request status={} latency={} ms", reply.status, latency_ms());
      }
      return reply;
    } catch (const std::exception& error) {
      log->error("request failed: {} latency={} ms method={} path={}", error.what(), latency_ms(), ctx.request.method,
                 ctx.request.path);
      return Reply::empty(500);
    }
  };
}

Layer response_headers_layer() {
  return [](RequestContext& ctx, const Next& next) {
    Reply reply = next(ctx);
    reply.set_header_if_absent("x-content-type-options", "nosniff");
    reply.set_header_if_absent("x-frame-options", "DENY");
    reply.set_header_if_absent("x-xss-protection", "1; mode=block");
    reply.set_header_if_absent("referrer-policy", "strict-origin-when-cross-origin");
    reply.set_header_if_absent("permissions-policy", "camera=(), microphone=(), geolocation=()");
    return reply;
  };
}

Layer connection_scope_layer() {
  return [](RequestContext& ctx, const Next& next) {
    // The scope must be a named local: it then lasts until next has returned or thrown, covering
    // the reads of the inner layers and the handler.
    storage::ConnectionScope scope(ctx.app().storage);
    return next(ctx);
  };
}

}  // namespace brevanto::api
