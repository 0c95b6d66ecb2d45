#include "api/routes/settings/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "json/record.h"
#include "mail/send_email.h"

namespace brevanto::api {
namespace {

struct TestEmailBody {
  std::optional<std::string> to;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::TestEmailBody> {
  using T = api::TestEmailBody;
  static constexpr std::string_view name = "TestEmailBody";
  static constexpr MemberDesc members[] = {field<&T::to>("to")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// A server operation: it sends through the installation's mail account to any address.
Reply send_test_email(RequestContext& ctx) {
  const auto body = json_body<TestEmailBody>(ctx);
  require_caller_permission(ctx, "default", "admin.settings");
  mail::send_test_email(ctx.app().storage, body.to);
  return Reply::json(200, R"({"status":"ok","message":"Test email sent successfully"})");
}

}  // namespace

RouteGroup settings_routes() {
  RouteGroup group;
  group.post("/send-test-email", send_test_email);
  return group;
}

}  // namespace brevanto::api
