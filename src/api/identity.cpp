/*
 * Works out from a request's headers who the session user is and which company the request acts
 * for. Both functions read credentials through usable_header, so an empty or non-ASCII value is
 * the same as none. They differ on storage errors: verified_session_user turns them into no user,
 * while request_company_context lets them reach its caller. The overload for a RequestContext
 * passes on only the first company of the query.
 */
#include "api/identity.h"

#include "access/store.h"
#include "api/app_state.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::api {

namespace {

// Present, not empty and made of visible ASCII.
std::optional<std::string_view> usable_header(const Headers& headers, std::string_view name) {
  auto value = visible_header(headers, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

core::DomainError company_denied() { return core::DomainError::access_denied("error.access_denied.company"); }

}  // namespace

std::optional<std::string> verified_session_user(const Headers& headers, const storage::SqliteStorage& storage) {
  auto session = usable_header(headers, "x-session-id");
  if (!session) return std::nullopt;
  try {
    return access::current_session_user(storage, *session);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string request_company_context(const Headers& headers, const std::optional<std::string>& requested,
                                    const storage::SqliteStorage& storage) {
  const std::string_view trimmed = requested ? core::trim(*requested) : std::string_view();
  const std::string company = trimmed.empty() ? std::string("default") : std::string(trimmed);

  auto auth = usable_header(headers, "authorization");
  if (auth && auth->starts_with("Bearer ") && auth->size() > 7) {
    auto key_company = usable_header(headers, "x-brevanto-key-company");
    if (!key_company) return company;
    // This tests the trimmed request rather than company, which already holds "default". With a
    // key for "acme", a blank request gives "acme", but an explicit "default" is denied.
    if (trimmed.empty()) return std::string(*key_company);
    if (*key_company != company) throw company_denied();
    return company;
  }
  auto session = usable_header(headers, "x-session-id");
  if (!session) return company;
  auto user = access::current_session_user(storage, *session);
  if (!user) return company;
  // Administrators return before their company links are read. For other users the fallback
  // "default" is checked like a named company.
  if (access::is_admin_user(storage, *user)) return company;
  if (!access::may_use_company(access::linked_companies(storage, *user), company)) throw company_denied();
  return company;
}

std::string request_company_context(const RequestContext& ctx) {
  std::optional<std::string> requested;
  if (!ctx.company_ids.empty()) requested = ctx.company_ids.front();
  return request_company_context(ctx.request.headers, requested, ctx.app().storage);
}

}  // namespace brevanto::api
