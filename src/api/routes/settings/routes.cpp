#include "api/routes/settings/routes.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/companies/handlers.h"
#include "api/routes/kor/routes.h"
#include "approvals/wire.h"
#include "core/error.h"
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

// The company is the one the authentication layer admitted for the request.
Reply one_setting(const RequestContext& ctx, const std::string& key) {
  return json_reply(settings::SettingValue{key, settings::read_setting(ctx.app().storage, ctx.company, key)});
}

Reply list_settings(RequestContext& ctx) {
  const auto q = query<SettingsQuery>(ctx);
  if (q.key) return one_setting(ctx, *q.key);
  return json_reply(settings::SettingList{settings::list_settings(ctx.app().storage, ctx.company)});
}

Reply read_setting(RequestContext& ctx) { return one_setting(ctx, query<SettingsQuery>(ctx).key.value_or("")); }

// The value of the company's setting in force, none when it is empty.
std::optional<std::string> in_force(const storage::SqliteStorage& storage, const std::string& company,
                                    const std::string& key) {
  std::string value = storage::get_setting(storage, company, key, "");
  return value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
}

// A KOR setting saved is the scheme's own act: "true" or "false" in kor_enabled switches it on
// (keeping the start date and threshold in force) or off. The scheme takes a start date or
// threshold only when it is switched on, so one is saved as switching it on again with that
// value, and only while it is on: saving a threshold never starts the scheme.
void save_kor_setting(const RequestContext& ctx, const std::string& company, const SaveSettingBody& body) {
  require_kor_right(ctx, company);
  const storage::SqliteStorage& storage = ctx.app().storage;
  std::optional<std::string> start_date = in_force(storage, company, "kor_start_date");
  std::optional<std::string> threshold = in_force(storage, company, "kor_threshold");
  if (body.key == "kor_enabled") {
    if (body.value == "false") {
      switch_kor_off(ctx, company, std::nullopt);
      return;
    }
    if (body.value != "true") throw core::DomainError::validation("error.kor.invalid_enabled|field=value");
  } else if (storage::get_setting(storage, company, "kor_enabled", "false") != "true") {
    throw core::DomainError::validation("error.kor.not_enabled|field=key");
  } else {
    (body.key == "kor_start_date" ? start_date : threshold) = body.value;
  }
  switch_kor_on(ctx, company, start_date, threshold);
}

// A key that a guarded route writes is saved through that route's act alone; nothing when it was
// written, the reply of a change held for approval otherwise.
std::optional<Reply> save_owned_setting(const RequestContext& ctx, settings::SettingOwner owner,
                                        const std::string& company, const SaveSettingBody& body) {
  switch (owner) {
    case settings::SettingOwner::Kor:
      save_kor_setting(ctx, company, body);
      return std::nullopt;
    case settings::SettingOwner::CompanyRecord: {
      companies::CompanyPayload change;
      change.id = company;
      change.kvk_number = body.value;
      return company_handlers::change_company(ctx, change);
    }
    case settings::SettingOwner::Server:
      throw core::DomainError::validation("error.settings.server_key|field=key");
    case settings::SettingOwner::SettingsRoute:
      break;
  }
  throw std::logic_error("setting without an owner");
}

Reply save_setting(RequestContext& ctx) {
  const auto q = query<SettingsQuery>(ctx);
  const auto body = json_body<SaveSettingBody>(ctx);
  const AppState& app = ctx.app();
  const bool body_names_company = body.company_id && !core::is_blank(*body.company_id);
  const std::string company =
      request_company_context(ctx, body_names_company ? body.company_id : q.company_id);
  if (const settings::SettingOwner owner = settings::setting_owner(body.key);
      owner != settings::SettingOwner::SettingsRoute) {
    if (auto held = save_owned_setting(ctx, owner, company, body)) return std::move(*held);
    return json_reply(settings::SettingSaved{body.key});
  }
  // An installation-wide key changes every company's server; a company's own key is part of
  // its books, which a client of the office (group Klant) does not keep.
  const bool installation = settings::is_installation_setting(body.key);
  if (installation || settings::is_admin_only_setting(body.key)) {
    require_installation_permission(app, ctx.request.headers, "admin.settings");
  }
  if (!installation) require_caller_permission(ctx, company, "ledger.manage");
  settings::save_setting(app.storage, company, {body.key, body.value, body.description}, app.config_env_path);
  return json_reply(settings::SettingSaved{body.key});
}

// A server operation: it sends through the installation's mail account to any address.
Reply send_test_email(RequestContext& ctx) {
  const auto body = json_body<TestEmailBody>(ctx);
  require_caller_permission(ctx, "default", "admin.settings");
  mail::send_test_email(ctx.app().storage, body.to);
  return json_reply(settings::TestEmailSent{});
}

}  // namespace

RouteGroup settings_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_settings,
           operation("listSettings", "The company's settings, or the value of the one the query names")
               .reads<SettingsQuery>()
               .answers<settings::SettingList, settings::SettingValue>())
      .post("/", kMember, save_setting,
            operation("saveSetting", "Save one setting of the company, or of the installation")
                .reads<SettingsQuery, SaveSettingBody>()
                .answers<settings::SettingSaved, approvals::PendingApproval>()
                .refuses(401, "an installation-wide key saved with an API key: it needs a session "
                              "(error.auth.invalid_session)")
                .refuses(404, "the company whose registration number is saved is not there (error.not_found)"))
      .get("/get", kMember, read_setting,
           operation("getSetting", "The value in force of one setting of the company")
               .reads<SettingsQuery>()
               .answers<settings::SettingValue>())
      .post("/send-test-email", needs_installation("admin.settings"), send_test_email,
            operation("sendTestEmail", "Send a test mail through the installation's mail account")
                .reads<TestEmailBody>()
                .answers<settings::TestEmailSent>()
                .refuses(502, "the mail server could not be reached or refused the mail (error.email.send_failed)"));
  return group;
}

}  // namespace brevanto::api
