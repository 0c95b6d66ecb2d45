#include "api/auth.h"

#include <algorithm>
#include <optional>

#include "access/api_keys.h"
#include "access/authentication.h"
#include "access/permissions.h"
#include "access/store.h"
#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/guards.h"
#include "core/error.h"
#include "scenarios/scenarios.h"
#include "storage/file_watch.h"

namespace brevanto::api {

namespace {

constexpr std::string_view kKeyCompanyHeader = "x-brevanto-key-company";

// Tab, visible ASCII and bytes from 0x80 up: what a header value may hold.
bool is_header_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

Reply refuse(int status) { return Reply::empty(status); }

// The refusal of a user who may not use the request's company now, whichever credential the
// request came with: a user who is no administrator may use the companies linked to them at
// this moment. The list of companies and the caller's own account are open to every user.
std::optional<Reply> company_refusal(const RequestContext& ctx, const std::string& user_id) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string& path = ctx.request.path;
  const bool company_list =
      ctx.request.method == "GET" && (path == "/api/v1/companies" || path == "/api/v1/companies/dashboard");
  if (company_list || path.starts_with("/api/v1/auth/")) return std::nullopt;
  // The link is one row to look up; the administrator's test reads every group the user holds.
  if (access::may_use_company(storage, user_id, ctx.company) ||
      access::admitted_as_administrator(storage, user_id, ctx.company)) {
    return std::nullopt;
  }
  return refuse(403);
}

// The refusal of the API-key road, or nothing when the key lets the caller in.
std::optional<Reply> api_key_road(RequestContext& ctx, const std::string& token, bool judge_company) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::optional<access::ApiKeyCandidate> key =
      access::match_api_key(storage, *ctx.app().verified_keys, token);
  if (!key) return refuse(401);
  if (!key->company_id.empty()) {
    if (judge_company && key->company_id != ctx.company) return refuse(403);
    if (is_header_value(key->company_id)) ctx.request.headers.push_back({std::string(kKeyCompanyHeader), key->company_id});
  }
  if (is_write_method(ctx.request.method) && access::resolve_readonly(storage, key->user_id, ctx.company)) {
    return refuse(403);
  }
  // A key reaches what its user may reach now, not what the user could when it was made.
  if (std::optional<Reply> refusal = judge_company ? company_refusal(ctx, key->user_id) : std::nullopt) return refusal;
  ctx.caller = Caller{Caller::Kind::ApiKey, key->user_id};
  return std::nullopt;
}

// The refusal of the session road, or nothing when the session lets the caller in.
std::optional<Reply> session_road(RequestContext& ctx, const std::string& session_id, bool judge_company) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string& path = ctx.request.path;
  const std::optional<std::string> user = access::live_session_user(storage, session_id);
  if (!user) return refuse(401);
  const std::string& user_id = *user;
  const bool auth_path = path.starts_with("/api/v1/auth/");
  if (is_write_method(ctx.request.method) && !auth_path && access::resolve_readonly(storage, user_id, ctx.company)) {
    return refuse(403);
  }
  if (std::optional<Reply> refusal = judge_company ? company_refusal(ctx, user_id) : std::nullopt) return refusal;
  ctx.caller = Caller{Caller::Kind::Session, user_id};
  return std::nullopt;
}

std::optional<Reply> admit(RequestContext& ctx) {
  // Only this layer may write the key's company for the handlers.
  remove_headers(ctx.request.headers, kKeyCompanyHeader);
  const Route* route = ctx.endpoint();
  if (!ctx.request.path.starts_with("/api/v1/") || (route != nullptr && route->access.kind == Access::Kind::Public)) {
    return std::nullopt;
  }

  const auto& ids = ctx.company_ids;
  if (std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return id != ids.front(); })) {
    return refuse(403);
  }
  // A route that spans companies judges those it names; without a company in the query it
  // names none for this layer, and "default" is not asked for.
  const bool judge_company =
      route == nullptr || route->access.kind != Access::Kind::NamedCompanies || !ctx.company_ids.empty();
  const Credentials credentials = request_credentials(ctx.request.headers);
  std::optional<Reply> refusal;
  if (!credentials.token.empty()) {
    refusal = api_key_road(ctx, credentials.token, judge_company);
  } else if (!credentials.session_id.empty()) {
    refusal = session_road(ctx, credentials.session_id, judge_company);
  } else {
    refusal = refuse(401);
  }
  if (refusal) return refusal;
  // A scenario whose copy is still running is nobody's company yet.
  if (judge_company && scenarios::copy_in_progress(ctx.app().storage, ctx.company)) return refuse(403);
  if (route == nullptr) return std::nullopt;  // answered 405
  // The route's own statement of who may call it, for the request's company.
  try {
    require_access(ctx, route->access, ctx.company);
  } catch (const RequestRefused& refused) {
    return refused.reply;
  } catch (const core::DomainError& error) {
    return api_error_response(error);
  }
  return std::nullopt;
}

// A failure of the books while the caller is judged: the bare 500, except for a database file
// that has gone, which is answered as every later step of the request answers it, whether this
// step met it opening a new connection or on one it had.
Reply judging_failed(const std::exception& failure) {
  const auto* error = dynamic_cast<const core::DomainError*>(&failure);
  const bool gone = error != nullptr && error->kind() == core::DomainError::Kind::Storage &&
                    storage::is_file_gone_text(error->text());
  return gone ? api_error_response(*error) : refuse(500);
}

}  // namespace

std::optional<Reply> admit_caller(RequestContext& ctx) {
  try {
    return admit(ctx);
  } catch (const std::exception& failure) {
    return judging_failed(failure);
  }
}

Reply auth_middleware(RequestContext& ctx, const Next& next) {
  if (std::optional<Reply> refusal = admit_caller(ctx)) return std::move(*refusal);
  return next(ctx);
}

Credentials request_credentials(const Headers& headers) {
  Credentials credentials;
  credentials.session_id = std::string(visible_header(headers, "x-session-id").value_or(""));
  if (auto auth = visible_header(headers, "authorization"); auth && auth->starts_with("Bearer ")) {
    credentials.token = std::string(auth->substr(7));
  }
  return credentials;
}

}  // namespace brevanto::api
