// The guards (caller, company context, permission checks), over the
// callers of the stack fixture.
#include <gtest/gtest.h>

#include "access/permissions.h"
#include "api/app_state.h"
#include "api/guards.h"
#include "core/error.h"
#include "fixtures.h"
#include "stack.h"

namespace brevanto::testing {
namespace {

using api::Headers;
using core::DomainError;

// Calls the guards directly with hand-made headers and compares what they return or throw as one
// line of text. The Access fixture supplies the database with its users, sessions and companies,
// headers turns a list into the guards' own type, and outcome folds result and DomainError into a
// string. Two families are checked: request_company_context settles which company a request works
// in, while the require functions check a session user's access or permission keys. Header order
// and repeats are kept, as one check depends on the first of two session headers.
Headers headers(const HeaderList& list) {
  Headers out;
  for (const auto& [name, value] : list) out.push_back({name, value});
  return out;
}

// The kind and text of the DomainError that fn throws; "ok:" + its result otherwise.
template <class F>
std::string outcome(F fn) {
  // Only DomainError becomes text; another exception escapes and fails the test. fn must return
  // something that can follow "ok:", so the callers below return an empty string after guards
  // whose result they do not need.
  try {
    return "ok:" + fn();
  } catch (const DomainError& e) {
    return std::string(core::to_string(e.kind())) + ":" + e.text();
  }
}

class Access : public ApiStack {
 protected:
  std::string context(const HeaderList& list, std::optional<std::string> requested) {
    return outcome([&] { return api::request_company_context(headers(list), requested, db.storage); });
  }
  // The members are given by position, so a change to their order in AppState has to be followed
  // here. Only single_user differs between the tests.
  api::AppState state(bool single_user = false) {
    return api::AppState{db.storage, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(),
                         single_user, /*config_env_path=*/{}};
  }
};

// A Bearer value that is not empty takes the key road, where the key-company header decides: a
// blank request falls back to it and another company is refused. An empty Bearer, Basic or
// lower-case bearer is judged by X-Session-Id instead. The requested name is trimmed, and on the
// session road a blank one means default, which clerk is refused. The kind here is AccessDenied,
// whereas the require guards below answer Validation.
TEST_F(Access, RequestCompanyContext) {
  HeaderList key_acme = bearer("anything");
  key_acme.emplace_back("x-brevanto-key-company", "acme");
  struct Case {
    const char* name;
    HeaderList headers;
    std::optional<std::string> requested;
    const char* result;
  };
  const Case cases[] = {
      {"key: company from the header", key_acme, std::nullopt, "ok:acme"},
      {"key: blank asks for the header", key_acme, " ", "ok:acme"},
      {"key: same company", key_acme, " acme ", "ok:acme"},
      {"key: other company", key_acme, "beta", "AccessDenied:error.access_denied.company"},
      {"key without header: unchecked", bearer("anything"), "beta", "ok:beta"},
      {"key without header: default", bearer("anything"), std::nullopt, "ok:default"},
      {"empty bearer takes the session road", {{"Authorization", "Bearer "}, {"X-Session-Id", "s-loner"}}, "acme",
       "AccessDenied:error.access_denied.company"},
      {"basic takes the session road", {{"Authorization", "Basic eA=="}, {"X-Session-Id", "s-loner"}}, "acme",
       "AccessDenied:error.access_denied.company"},
      {"lower-case bearer takes the session road", {{"Authorization", "bearer x"}, {"X-Session-Id", "s-clerk"}}, "beta",
       "AccessDenied:error.access_denied.company"},
      {"admin: every company", session("s-admin"), "nowhere", "ok:nowhere"},
      {"loner: default", session("s-loner"), std::nullopt, "ok:default"},
      {"loner: blank is default", session("s-loner"), " ", "ok:default"},
      {"loner: no other", session("s-loner"), "acme", "AccessDenied:error.access_denied.company"},
      {"clerk: linked company", session("s-clerk"), "\tacme ", "ok:acme"},
      {"clerk: not default", session("s-clerk"), std::nullopt, "AccessDenied:error.access_denied.company"},
      {"pretender: name alone grants nothing", session("s-pretender"), "acme",
       "AccessDenied:error.access_denied.company"},
      {"unknown session: unchecked", session("s-nobody"), "acme", "ok:acme"},
      {"nothing: unchecked", {}, "beta", "ok:beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(context(c.headers, c.requested), c.result);
  }
  {
    auto conn = db.storage.acquire();
    // This has to follow the cases above, as clerk's link to acme is read from this table. The
    // inner block ends conn before the guard is called again.
    storage::execute(*conn, "DROP TABLE user_companies");
  }
  // A failed lookup must come out as a storage error, neither as a grant nor as a refusal. Only
  // the kind is compared, as the first 8 characters are "Storage:".
  EXPECT_EQ(context(session("s-clerk"), "acme").substr(0, 8), "Storage:");
}

TEST_F(Access, VerifiedSessionUser) {
  EXPECT_EQ(api::verified_session_user(headers(session("s-clerk")), db.storage), "clerk");
  // Each of these yields no user instead of an exception: sessions that are expired, pending or
  // gone, an id outside ASCII, an API key sent as Bearer, and no headers at all.
  for (const HeaderList& list : {session("s-expired"), session("s-pending"), session("s-gone"), session("s-\xc3\xa9"),
                                 bearer("clerkkey-0123456789"), HeaderList{}}) {
    EXPECT_FALSE(api::verified_session_user(headers(list), db.storage));
  }
  // The first of two session headers counts.
  EXPECT_EQ(api::verified_session_user(headers({{"x-session-id", "s-loner"}, {"x-session-id", "s-clerk"}}), db.storage),
            "loner");
}

TEST_F(Access, ExpiryEqualToNowIsNotCurrent) {
  const core::Timestamp t = core::now();
  // The clock is fixed before the session is added, so its expiry, zero seconds ahead, falls
  // exactly on t. At t the session is over; one millisecond earlier it still counts, so the expiry
  // must lie after now.
  core::FixedClock clock(t);
  add_session(db.storage, "s-edge", "clerk", std::chrono::seconds(0));
  EXPECT_FALSE(api::verified_session_user(headers(session("s-edge")), db.storage));
  clock.set(t - std::chrono::milliseconds(1));
  EXPECT_EQ(api::verified_session_user(headers(session("s-edge")), db.storage), "clerk");
}

TEST_F(Access, PermissionChecks) {
  const api::AppState app = state();
  auto require = [&](const HeaderList& list, const std::string& company, const char* key) {
    return outcome([&] {
      api::require_permission(app, headers(list), company, key);
      return std::string();
    });
  };
  auto access = [&](const HeaderList& list, const std::string& company) {
    return outcome([&] {
      api::require_company_access(app, headers(list), company);
      return std::string();
    });
  };
  auto installation = [&](const HeaderList& list, const char* key) {
    return outcome([&] { return api::require_installation_permission(app, headers(list), key); });
  };
  EXPECT_EQ(require(session("s-clerk"), "acme", "booking.create"), "ok:");
  // Keys are compared exactly, so Booking.create is refused although booking.create is held. They
  // also belong to one company: what clerk may do in acme gives nothing in beta.
  EXPECT_EQ(require(session("s-clerk"), "acme", "booking.delete"), "Validation:error.permission_denied");
  EXPECT_EQ(require(session("s-clerk"), "acme", "Booking.create"), "Validation:error.permission_denied");
  EXPECT_EQ(require(session("s-clerk"), "beta", "report.view"), "Validation:error.permission_denied");
  // Without a current session the answer is unauthorized, and permission_denied is kept for a
  // known user who lacks the key. An API key does not count as a session here.
  EXPECT_EQ(require(session("s-expired"), "acme", "report.view"), "Validation:error.unauthorized");
  EXPECT_EQ(require(bearer("clerkkey-0123456789"), "acme", "report.view"), "Validation:error.unauthorized");
  // Admin of "default" may use company acme, but holds no key there.
  EXPECT_EQ(access(session("s-admin"), "acme"), "ok:");
  EXPECT_EQ(require(session("s-admin"), "acme", "report.view"), "Validation:error.permission_denied");
  EXPECT_EQ(access(session("s-clerk"), "acme"), "ok:");
  EXPECT_EQ(access(session("s-clerk"), "beta"), "Validation:error.permission_denied");
  EXPECT_EQ(access(session("s-loner"), "default"), "ok:");
  EXPECT_EQ(access(session("s-loner"), "acme"), "Validation:error.permission_denied");
  EXPECT_EQ(access(session("s-pretender"), "acme"), "Validation:error.permission_denied");
  EXPECT_EQ(access({}, "acme"), "Validation:error.unauthorized");

  EXPECT_EQ(installation(session("s-admin"), "admin.settings"), "ok:admin");
  EXPECT_EQ(installation(bearer("s-admin"), "admin.users"), "ok:admin");  // the token may come as Bearer
  // clerk does hold admin.audit, but in acme only, as the has_permission checks below show. A key
  // held in one company is not enough for an installation check.
  EXPECT_EQ(installation(session("s-clerk"), "admin.audit"), "AccessDenied:error.access_denied.admin_only");
  // No token and an unknown token are told apart: no_session for the first, invalid_session for
  // the second.
  EXPECT_EQ(installation({}, "admin.settings"), "AuthFailed:error.auth.no_session");
  EXPECT_EQ(installation(bearer("clerkkey-0123456789"), "admin.settings"), "AuthFailed:error.auth.invalid_session");
  EXPECT_EQ(installation({{"Authorization", "bearer x"}, {"X-Session-Id", "s-admin"}}, "admin.settings"), "ok:admin");

  EXPECT_EQ(access::permission_keys(db.storage, "acme", "reader"), (std::set<std::string>{"report.export", "report.view"}));
  EXPECT_TRUE(access::has_permission(db.storage, "acme", "clerk", "admin.audit"));
  EXPECT_FALSE(access::has_permission(db.storage, "default", "clerk", "admin.audit"));
}

// The same empty headers that give unauthorized in the normal mode pass both company guards here,
// even for booking.delete. The installation check still throws, because it has to return the name
// of a user.
TEST_F(Access, SingleUserModeNeedsNoSessionExceptForInstallationChecks) {
  const api::AppState app = state(true);
  EXPECT_NO_THROW(api::require_permission(app, {}, "acme", "booking.delete"));
  EXPECT_NO_THROW(api::require_company_access(app, {}, "beta"));
  EXPECT_THROW(api::require_installation_permission(app, {}, "admin.settings"), DomainError);
}

}  // namespace
}  // namespace brevanto::testing
