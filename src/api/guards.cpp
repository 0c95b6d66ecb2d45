/*
 * Settles which company a request acts on and whether its caller may act there, answering a
 * refusal by throwing. The company functions take an id from the headers, the query or the body,
 * test it against the caller and return the id the handler should go on with. Those that take a
 * bare body company refuse mostly with an empty status reply, the others mostly with a DomainError
 * key. The permission functions return quietly when the caller holds the key, and several share
 * one helper that picks the refusal. Rights are read from storage again on each call, except in
 * NamedCompanyRights, which reads them once at construction and answers from its sets.
 */
#include "api/guards.h"

#include <stdexcept>

#include "access/permissions.h"
#include "access/store.h"
#include "api/app_state.h"
#include "companies/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "scenarios/scenarios.h"

namespace brevanto::api {

namespace {

// Present, not empty and made of visible ASCII.
std::optional<std::string_view> usable_header(const Headers& headers, std::string_view name) {
  // visible_header lets an empty value through. Folding it into "absent" here means that an empty
  // "x-brevanto-key-company" reads as a key bound to no company, not as one bound to the company
  // "".
  auto value = visible_header(headers, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

core::DomainError company_denied() { return core::DomainError::access_denied("error.access_denied.company"); }
core::DomainError unauthorized() { return core::DomainError::validation("error.unauthorized"); }
core::DomainError permission_denied() { return core::DomainError::validation("error.permission_denied"); }

// A key the user lacks in the company. For an administrator (an "Admin" group anywhere) the
// cause may be that no company has the id: that is answered as such. Anyone else learns
// nothing about which companies exist.
[[noreturn]] void refuse_key(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& user_id) {
  // Both ways out throw, and callers rely on that: nothing after a refuse_key call runs. The
  // administrator test comes first, so that the existence of the company is looked up for
  // administrators alone.
  if (access::is_admin_user(storage, user_id)) {
    // A file that cannot tell is answered as the storage fault it is, not as either refusal.
    if (!companies::company_exists(*storage.acquire(), company_id)) {
      throw core::DomainError::validation("error.invalid_company_id");
    }
  }
  throw permission_denied();
}

// The authentication layer's company test, for a company it has not seen.
bool caller_may_use(const RequestContext& ctx, const std::string& company) {
  switch (ctx.caller.kind) {
    case Caller::Kind::ApiKey: {
      // Set by the authentication layer, and only by it, for a key bound to a company.
      auto key_company = ctx.request.header("x-brevanto-key-company");
      // A key without the header is bound to no company and may name any. The comparison is exact:
      // for a key bound to "acme", "acme" passes and "default" does not.
      return !key_company || *key_company == company;
    }
    case Caller::Kind::Session: {
      const storage::SqliteStorage& storage = ctx.app().storage;
      try {
        if (access::may_use_company(storage, ctx.caller.user_id, company)) return true;
      } catch (const std::exception&) {
        throw RequestRefused(Reply::empty(500));
      }
      return access::admitted_as_administrator(storage, ctx.caller.user_id, company);
    }
    case Caller::Kind::None:
      break;
  }
  return false;  // no authenticated caller: nobody vouches for the company
}

// A scenario whose copy is still running is nobody's company yet, as the authentication
// layer answers for the query's company.
void refuse_while_copied(const storage::SqliteStorage& storage, const std::string& company) {
  if (scenarios::copy_in_progress(storage, company)) throw company_denied();
}

// The authentication layer's read-only gate, for a company it has not judged: a write by a user
// who may only read there is refused as that layer refuses it.
void refuse_read_only(const RequestContext& ctx, const std::string& company) {
  // ctx.company has been through this gate before the handler ran, so the lookup is needed just
  // for a company that differs from it, such as one named in the body.
  const bool judged = company == ctx.company;  // by the authentication layer
  if (ctx.caller.kind == Caller::Kind::None || !is_write_method(ctx.request.method) || judged) return;
  if (access::resolve_readonly(ctx.app().storage, ctx.caller.user_id, company)) throw RequestRefused(Reply::empty(403));
}

std::string checked_body_company(const RequestContext& ctx, std::string company) {
  // The order decides which answer a caller gets. The caller's right to the company is tested
  // before the comparison with the query, so someone without rights there gets the bare 403 and
  // not the mismatch error.
  if (!caller_may_use(ctx, company)) throw RequestRefused(Reply::empty(403));
  refuse_other_than_query(ctx, company);
  refuse_read_only(ctx, company);
  if (const Route* route = ctx.endpoint()) require_access(ctx, route->access, company);
  // The flag carries the result out of the try block. RequestRefused is itself a std::exception,
  // so a 403 thrown inside the block would be caught below and turned into a 500.
  bool copying = false;
  try {
    copying = scenarios::copy_in_progress(ctx.app().storage, company);
  } catch (const std::exception&) {
    throw RequestRefused(Reply::empty(500));
  }
  if (copying) throw RequestRefused(Reply::empty(403));
  return company;
}

}  // namespace

// ---- the caller ----

std::optional<std::string> session_token(const Headers& headers) {
  // The scheme is matched with its exact case, and 7 is the length of "Bearer ". Another scheme,
  // such as "Basic ...", falls through to "x-session-id". "Bearer " with nothing after it yields
  // an empty token, not an absent one.
  if (auto auth = visible_header(headers, "authorization"); auth && auth->starts_with("Bearer ")) {
    return std::string(auth->substr(7));
  }
  if (auto session = visible_header(headers, "x-session-id")) return std::string(*session);
  return std::nullopt;
}

std::string require_session_token(const Headers& headers) {
  auto token = session_token(headers);
  if (!token) throw core::DomainError::auth_failed("error.auth.no_session");
  return *token;
}

std::optional<std::string> verified_session_user(const Headers& headers, const storage::SqliteStorage& storage) {
  auto session = usable_header(headers, "x-session-id");
  if (!session) return std::nullopt;
  try {
    return access::current_session_user(storage, *session);
  } catch (const std::exception&) {
    // A failed read looks the same as no session, so the guards built on this answer
    // "error.unauthorized" in that case and not a storage error.
    return std::nullopt;
  }
}

std::string session_user_or_system(const Headers& headers, const storage::SqliteStorage& storage) {
  const auto session = visible_header(headers, "x-session-id");
  if (!session || session->empty()) return "system";
  try {
    return access::unexpired_session_user(storage, *session).value_or("system");
  } catch (const std::exception&) {
    return "system";
  }
}

std::optional<std::string> caller_user(const RequestContext& ctx) {
  // An authenticated caller with an empty user id counts as no user, so a returned id is not
  // empty.
  if (ctx.caller.kind == Caller::Kind::None || ctx.caller.user_id.empty()) return std::nullopt;
  return ctx.caller.user_id;
}

// The comparison is exact and relies on Request::method arriving in upper case.
bool is_write_method(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

// ---- the company ----

std::string request_company_context(const Headers& headers, const std::optional<std::string>& requested,
                                    const storage::SqliteStorage& storage) {
  // The trimmed text is kept beside the final id because a key's branch below must tell "nothing
  // named" from "default" named outright. "  acme " gives "acme"; "   " gives "default".
  const std::string_view trimmed = requested ? core::trim(*requested) : std::string_view();
  const std::string company = trimmed.empty() ? std::string("default") : std::string(trimmed);
  refuse_while_copied(storage, company);

  auto auth = usable_header(headers, "authorization");
  // More than 7 characters means that something follows "Bearer ". The request is then judged by
  // its key and the session header is not consulted. For a key bound to "acme", no company gives
  // "acme", "acme" gives "acme", and "default" is refused.
  if (auth && auth->starts_with("Bearer ") && auth->size() > 7) {
    auto key_company = usable_header(headers, "x-brevanto-key-company");
    if (!key_company) return company;
    if (trimmed.empty()) return std::string(*key_company);
    if (*key_company != company) throw company_denied();
    return company;
  }
  auto session = usable_header(headers, "x-session-id");
  if (!session) return company;
  // Called directly and not through verified_session_user: that one turns a failing statement into
  // "no user", and the next line would then return the company without testing any rights. Here
  // the exception reaches the caller.
  auto user = access::current_session_user(storage, *session);
  if (!user) return company;
  if (access::may_use_company(storage, *user, company) || access::admitted_as_administrator(storage, *user, company)) {
    return company;
  }
  throw company_denied();
}

std::string request_company_context(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  std::string company = request_company_context(ctx.request.headers, from_body, ctx.app().storage);
  // The resolved id is compared, not the body's text. With "acme" in the query and none in the
  // body, an unbound caller resolves to "default" and is refused, while a key bound to "acme"
  // resolves to "acme" and passes.
  refuse_other_than_query(ctx, company);
  refuse_read_only(ctx, company);
  return company;
}

void refuse_other_than_query(const RequestContext& ctx, const std::string& company) {
  // The query's first company_id just tells whether the query names a company; the comparison
  // itself is with ctx.company, the id the router made of it.
  if (ctx.company_ids.empty() || core::is_blank(ctx.company_ids.front()) || company == ctx.company) return;
  throw core::DomainError::validation(std::string(kQueryCompanyMismatch) + "|field=company_id");
}

std::string request_company_context(const RequestContext& ctx) {
  std::optional<std::string> requested;
  if (!ctx.company_ids.empty()) requested = ctx.company_ids.front();
  return request_company_context(ctx.request.headers, requested, ctx.app().storage);
}

std::string body_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  // The body's id is taken as it stands, without trimming. A body without one means "default", so
  // a key bound to "acme" gets a 403 here unless the body names "acme".
  return checked_body_company(ctx, from_body.value_or("default"));
}

std::string body_or_query_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  // When the body names none, the id equals ctx.company, so the query comparison and the read-only
  // gate have nothing to refuse; the caller, route and copy tests still run.
  return checked_body_company(ctx, from_body ? *from_body : ctx.company);
}

// The object keeps a reference to the request context and must not outlive it. Its answers are a
// snapshot: a right changed after construction does not show.
NamedCompanyRights::NamedCompanyRights(const RequestContext& ctx, std::string_view key)
    : ctx_(ctx), copying_(scenarios::companies_being_copied(ctx.app().storage)) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  const Headers& headers = ctx.request.headers;
  if (auto key_company = usable_header(headers, "x-brevanto-key-company")) key_company_ = std::string(*key_company);
  session_user_ = verified_session_user(headers, storage);
  // A key reaches what its user may reach now, as a session of that user does.
  const std::optional<std::string> holder =
      ctx.caller.kind == Caller::Kind::ApiKey ? std::optional<std::string>(ctx.caller.user_id) : session_user_;
  // Without a holder the sets stay empty. admit then judges by the running copies and the key's
  // company alone, and require_key refuses outside single-user mode.
  if (!holder) return;
  holder_known_ = true;
  administers_ = access::administers_companies(storage, *holder);
  admin_group_ = access::is_admin_user(storage, *holder);
  // Read for an "Admin" group holder alone, because admit consults this set just in that case.
  if (admin_group_) members_of_ = access::member_companies(storage, *holder);
  linked_ = access::linked_companies(storage, *holder);
  if (!key.empty()) keyed_ = access::companies_with_permission(storage, *holder, key);
}

void NamedCompanyRights::admit(const std::string& company) const {
  // These two tests stand before the administrator shortcut and so bind administrators too: a key
  // bound to "acme" is refused "beta" even if its user administers every company.
  if (copying_.contains(company)) throw company_denied();
  if (key_company_ && *key_company_ != company) throw company_denied();
  if (!holder_known_) return;
  if (administers_ || (admin_group_ && members_of_.contains(company))) return;
  if (!access::may_use_company(linked_, company)) throw company_denied();
}

void NamedCompanyRights::require_key(const std::string& company) const {
  const AppState& app = ctx_.app();
  if (app.single_user) return;
  if (ctx_.caller.kind == Caller::Kind::ApiKey) {
    if (!keyed_.contains(company)) refuse_key(app.storage, company, ctx_.caller.user_id);
    return;
  }
  if (!session_user_) throw unauthorized();
  // For a caller without an API key the holder at construction was this same session user, so the
  // set and the user named in the refusal belong together.
  if (!keyed_.contains(company)) refuse_key(app.storage, company, *session_user_);
}

// ---- the route's statement ----

void require_access(const RequestContext& ctx, const Access& access, const std::string& company) {
  using Kind = Access::Kind;
  if (access.kind == Kind::Public || access.kind == Kind::AnyUser || access.kind == Kind::NamedCompanies) return;
  const AppState& app = ctx.app();
  if (app.single_user) return;
  if (ctx.caller.kind == Caller::Kind::None) throw unauthorized();
  const std::string& user = ctx.caller.user_id;
  switch (access.kind) {
    case Kind::Member:
      if (access::is_company_member(app.storage, company, user) || access::administers_companies(app.storage, user)) {
        return;
      }
      throw RequestRefused(Reply::empty(403));
    case Kind::Permission:
      if (!access::has_permission(app.storage, company, user, access.key)) refuse_key(app.storage, company, user);
      return;
    case Kind::Installation:
      // The company argument plays no part here: a request for "acme" still needs the key in
      // "default".
      if (!access::has_permission(app.storage, "default", user, access.key)) {
        throw core::DomainError::access_denied(access.refusal.empty() ? std::string(kAdminOnly) : access.refusal);
      }
      return;
    // The kinds with nothing to meet returned at the top, so a route arriving here has a statement
    // this switch does not know. It throws instead of letting the caller pass.
    default:
      throw std::logic_error("route states no access");
  }
}

// ---- the permission ----

void require_permission(const AppState& state, const Headers& headers, const std::string& company_id,
                        std::string_view key) {
  if (state.single_user) return;
  auto user = verified_session_user(headers, state.storage);
  if (!user) throw unauthorized();
  if (!access::has_permission(state.storage, company_id, *user, key)) refuse_key(state.storage, company_id, *user);
}

void require_caller_permission(const RequestContext& ctx, const std::string& company_id, std::string_view key) {
  const AppState& app = ctx.app();
  // An API key in single-user mode also takes this branch, where require_permission returns at
  // once. The check below therefore runs just for a key's user outside that mode.
  if (ctx.caller.kind != Caller::Kind::ApiKey || app.single_user) {
    require_permission(app, ctx.request.headers, company_id, key);
    return;
  }
  if (!access::has_permission(app.storage, company_id, ctx.caller.user_id, key)) {
    refuse_key(app.storage, company_id, ctx.caller.user_id);
  }
}

void require_company_access(const AppState& state, const Headers& headers, const std::string& company_id) {
  if (state.single_user) return;
  auto user = verified_session_user(headers, state.storage);
  if (!user) throw unauthorized();
  if (access::administers_companies(state.storage, *user)) return;
  if (access::may_use_company(state.storage, *user, company_id)) return;
  // Any one of the three relations is enough. The refusal does not go through refuse_key, so an id
  // that names no company gets the same "error.permission_denied" as one the user has no part in.
  if (!access::is_company_member(state.storage, company_id, *user)) throw permission_denied();
}

std::string require_session_permission(const AppState& state, const Headers& headers, const std::string& company_id,
                                       std::string_view key, std::string_view refusal) {
  // The token may come from "authorization" as well as "x-session-id", unlike in
  // require_permission. An API key sent as a bearer token is thus looked up as a session, and is
  // refused as an invalid one when no session matches.
  const std::string token = require_session_token(headers);
  auto user = access::current_session_user(state.storage, token);
  if (!user) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (!access::has_permission(state.storage, company_id, *user, key)) {
    throw core::DomainError::access_denied(std::string(refusal));
  }
  return *user;
}

std::string require_installation_permission(const AppState& state, const Headers& headers, std::string_view key,
                                            std::string_view refusal) {
  return require_session_permission(state, headers, "default", key, refusal);
}

}  // namespace brevanto::api
