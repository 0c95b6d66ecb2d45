#include "api/body_company.h"

#include "access/store.h"
#include "api/app_state.h"

namespace brevanto::api {

namespace {

// The authentication layer's company test, for a company it has not seen.
bool caller_may_use(const RequestContext& ctx, const std::string& company) {
  switch (ctx.caller.kind) {
    case Caller::Kind::ApiKey: {
      // Set by the authentication layer, and only by it, for a key bound to a company.
      auto key_company = ctx.request.header("x-brevanto-key-company");
      return !key_company || *key_company == company;
    }
    case Caller::Kind::Session: {
      const storage::SqliteStorage& storage = ctx.app().storage;
      if (access::is_admin_user(storage, ctx.caller.user_id)) return true;
      std::vector<std::string> linked;
      try {
        linked = access::linked_companies(storage, ctx.caller.user_id);
      } catch (const std::exception&) {
        throw RequestRefused(Reply::empty(500));
      }
      return access::may_use_company(linked, company);
    }
    case Caller::Kind::None:
      break;
  }
  return false;  // no authenticated caller: nobody vouches for the company
}

std::string checked(const RequestContext& ctx, std::string company) {
  if (!caller_may_use(ctx, company)) throw RequestRefused(Reply::empty(403));
  return company;
}

}  // namespace

std::string body_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  return checked(ctx, from_body.value_or("default"));
}

std::string body_or_query_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  return checked(ctx, from_body ? *from_body : ctx.company);
}

}  // namespace brevanto::api
