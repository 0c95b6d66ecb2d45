// A logged-in user changes the own password (proving the current one) and the own locale.
// Sessions are left as they are; each change, and each wrong current password, leaves an
// audit row.

#include "access/store.h"
#include "api/app_state.h"
#include "audit/writer.h"
#include "api/auth.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/handlers.h"
#include "access/password.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::api {
namespace {

struct ChangeOwnPasswordBody {
  std::string current_password;
  std::string new_password;
};

struct ChangeLocaleBody {
  std::string locale;
};

constexpr std::size_t kMinPasswordBytes = 6;
constexpr std::size_t kMaxLocaleBytes = 32;

// The user of the request's own live session (the token of session_token).
std::string own_user(const RequestContext& ctx) {
  auto token = session_token(ctx.request.headers);
  if (!token) throw core::DomainError::auth_failed("error.auth.no_session");
  auto user = access::current_session_user(ctx.app().storage, *token);
  if (!user) throw core::DomainError::auth_failed("error.auth.invalid_session");
  return *user;
}

bool current_password_matches(const std::string& stored, const std::string& given) {
  if (auto problem = access::phc_string_problem(stored)) {
    // A hash of another algorithm is just not this password; a damaged column is a fault.
    if (*problem == "unsupported algorithm") return false;
    throw core::DomainError::internal("Password verification failed", {*problem});
  }
  return verify_argon2(stored, given);
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::ChangeOwnPasswordBody> {
  using T = api::ChangeOwnPasswordBody;
  static constexpr std::string_view name = "ChangeOwnPasswordBody";
  static constexpr MemberDesc members[] = {field<&T::current_password>("current_password"),
                                           field<&T::new_password>("new_password")};
};

template <>
struct JsonRecord<api::ChangeLocaleBody> {
  using T = api::ChangeLocaleBody;
  static constexpr std::string_view name = "ChangeLocaleBody";
  static constexpr MemberDesc members[] = {field<&T::locale>("locale")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply change_own_password(RequestContext& ctx) {
  const auto body = json_body<ChangeOwnPasswordBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string user = own_user(ctx);
  if (body.new_password.size() < kMinPasswordBytes) {
    throw core::DomainError::validation("error.auth.password_min_length");
  }
  std::optional<std::string> stored;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, "SELECT password_hash FROM users WHERE id = ?1",
        [&](const storage::Row& row) { stored = row.text("password_hash"); }, user);
  }
  if (!stored) throw core::DomainError::storage("user row not found");
  if (!current_password_matches(*stored, body.current_password)) {
    audit::insert_audit_log(storage, "system", "change_own_password_failed", "user", user, "wrong current password");
    throw core::DomainError::auth_failed("error.auth.wrong_password");
  }
  const std::string hash = access::hash_password(body.new_password);
  {
    auto conn = storage.acquire();
    storage::execute(*conn, "UPDATE users SET password_hash = ?2 WHERE id = ?1", user, hash);
  }
  audit::insert_audit_log(storage, "system", "change_own_password", "user", user, std::nullopt);
  return Reply::json(200, R"({"status":"password_changed"})");
}

Reply change_own_locale(RequestContext& ctx) {
  const auto body = json_body<ChangeLocaleBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string user = own_user(ctx);
  const std::string locale(core::trim(body.locale));
  if (locale.empty() || locale.size() > kMaxLocaleBytes) {
    throw core::DomainError::validation("error.auth.invalid_locale");
  }
  {
    auto conn = storage.acquire();
    storage::execute(*conn, "UPDATE users SET locale = ?2 WHERE id = ?1", user, locale);
  }
  audit::insert_audit_log(storage, "system", "change_own_locale", "user", user, locale);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  w.key("locale");
  w.string(locale);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
