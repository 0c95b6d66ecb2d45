// First-run setup: while no user exists, the first administrator can be made (linked to
// company "default" and a member of its system group "Admin"). It does not log in.

#include "api/app_state.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/routes/auth/handlers.h"
#include "access/password.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::api {
namespace {

struct SetupBody {
  std::string username;
  std::string password;
  std::optional<std::string> display_name;
};

constexpr std::size_t kMinPasswordBytes = 6;

std::int64_t count_users(const storage::SqliteStorage& storage) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, "SELECT COUNT(*) FROM users");
}

core::DomainError already_done() { return core::DomainError::validation("error.auth.setup_already_done"); }

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::SetupBody> {
  using T = api::SetupBody;
  static constexpr std::string_view name = "SetupBody";
  static constexpr MemberDesc members[] = {
      field<&T::username>("username"), field<&T::password>("password"), field<&T::display_name>("display_name")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply check_needs_setup(RequestContext& ctx) {
  return Reply::json(200, count_users(ctx.app().storage) == 0 ? R"({"needs_setup":true})"
                                                              : R"({"needs_setup":false})");
}

Reply first_run_setup(RequestContext& ctx) {
  const auto body = json_body<SetupBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  if (count_users(storage) > 0) throw already_done();
  const std::string username(core::trim(body.username));
  if (username.empty()) throw core::DomainError::validation("error.auth.username_required");
  if (body.password.size() < kMinPasswordBytes) throw core::DomainError::validation("error.auth.password_too_short");

  const std::string id = core::new_uuid();
  const std::string hash = access::hash_password(body.password);
  const std::string_view given_name = body.display_name ? core::trim(*body.display_name) : std::string_view();
  const std::string display_name = given_name.empty() ? username : std::string(given_name);

  // The emptiness test and the whole administrator (access and group included) are one
  // transaction: of two overlapping setups only one adds a user, and none is left half-made.
  storage::DbTransaction tx = storage.begin();
  if (!storage::add_first_admin(tx.conn(), id, username, hash, display_name)) throw already_done();
  tx.commit();
  audit::insert_audit_log(storage, "system", "setup_admin", "user", id, username);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("username");
  w.string(username);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
