#include "api/routes/settings/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "core/unicode.h"
#include "json/record.h"
#include "mail/send_email.h"
#include "settings/settings.h"
#include "settings/wire.h"

namespace brevanto::api {
namespace {

using OptText = std::optional<std::string>;

struct SettingsQuery {
  OptText company_id;
  OptText key;
};

struct SaveSettingBody {
  OptText company_id;
  std::string key;
  std::string value;
  OptText description;
};

struct TestEmailBody {
  OptText to;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::SettingsQuery> {
  using T = api::SettingsQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"), query_field<&T::key>("key")};
};

template <>
struct JsonRecord<api::SaveSettingBody> {
  using T = api::SaveSettingBody;
  static constexpr std::string_view name = "SaveSettingBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::key>("key"),
      field<&T::value>("value"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<api::TestEmailBody> {
  using T = api::TestEmailBody;
  static constexpr std::string_view name = "TestEmailBody";
  static constexpr MemberDesc members[] = {field<&T::to>("to")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

Reply key_value_reply(std::string_view key_name, std::string_view key, std::string_view value_name,
                      std::string_view value) {
  json::Writer w;
  w.begin_object();
  w.key(key_name);
  w.string(key);
  w.key(value_name);
  w.string(value);
  w.end_object();
  return Reply::json(200, w.take());
}

// The company is the one the authentication layer admitted for the request.
Reply one_setting(const RequestContext& ctx, const std::string& key) {
  return key_value_reply("key", key, "value", settings::read_setting(ctx.app().storage, ctx.company, key));
}

Reply list_settings(RequestContext& ctx) {
  const auto q = query<SettingsQuery>(ctx);
  if (q.key) return one_setting(ctx, *q.key);
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, settings::list_settings(ctx.app().storage, ctx.company));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply read_setting(RequestContext& ctx) { return one_setting(ctx, query<SettingsQuery>(ctx).key.value_or("")); }

Reply save_setting(RequestContext& ctx) {
  const auto q = query<SettingsQuery>(ctx);
  const auto body = json_body<SaveSettingBody>(ctx);
  const AppState& app = ctx.app();
  const bool body_names_company = body.company_id && !core::is_blank(*body.company_id);
  const std::string company =
      request_company_context(ctx.request.headers, body_names_company ? body.company_id : q.company_id, app.storage);
  // An installation-wide key changes every company's server; a company's own key is part of
  // its books, which a client of the office (group Klant) does not keep.
  const bool installation = settings::is_installation_setting(body.key);
  if (installation || settings::is_admin_only_setting(body.key)) {
    require_installation_permission(app, ctx.request.headers, "admin.settings");
  }
  if (!installation) require_caller_permission(ctx, company, "ledger.manage");
  settings::save_setting(app.storage, company, {body.key, body.value, body.description}, app.config_env_path);
  return key_value_reply("status", "saved", "key", body.key);
}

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
  group.get("/", kMember, list_settings, reads<SettingsQuery>());
  group.post("/", kMember, save_setting, reads<SettingsQuery, SaveSettingBody>());
  group.get("/get", kMember, read_setting, reads<SettingsQuery, SaveSettingBody>());
  group.post("/send-test-email", needs_installation("admin.settings"), send_test_email, reads<TestEmailBody>());
  return group;
}

}  // namespace brevanto::api
