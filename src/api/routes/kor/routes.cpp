#include "api/routes/kor/routes.h"

#include <cstdint>
#include <optional>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "audit/writer.h"
#include "core/clock.h"
#include "json/shared_queries.h"
#include "vat/kor.h"
#include "vat/wire.h"

namespace brevanto::api {
namespace {

struct KorStatusQuery {
  std::optional<std::int32_t> year;  // absent: the current year in UTC
  json::OptText company_id;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::KorStatusQuery> {
  using T = api::KorStatusQuery;
  static constexpr QueryMember members[] = {query_field<&T::year>("year"), query_field<&T::company_id>("company_id")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

constexpr std::string_view kKorPermission = "admin.settings";

Reply kor_status(RequestContext& ctx) {
  const auto q = query<KorStatusQuery>(ctx);
  const std::int32_t year = q.year.value_or(static_cast<std::int32_t>(core::today_utc().year()));
  return Reply::json(200, vat::kor_status_json(vat::kor_status(ctx.app().storage, ctx.company, year)));
}

// The company is the body's (absent: "default"), which the caller must be allowed to use.
Reply kor_enable(RequestContext& ctx) {
  const auto body = json_body<vat::EnableBody>(ctx);
  const std::string company = body_company(ctx, body.company_id);
  require_kor_right(ctx, company);
  const vat::KorSettings settings = switch_kor_on(ctx, company, body.start_date, body.threshold);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("enabled");
  w.key("start_date");
  w.string(settings.start_date);
  w.key("threshold");
  w.string(settings.threshold);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply kor_disable(RequestContext& ctx) {
  const auto body = json_body<vat::DisableBody>(ctx);
  const std::string company = body_company(ctx, body.company_id);
  require_kor_right(ctx, company);
  switch_kor_off(ctx, company, body.reason);
  return Reply::status_json("disabled");
}

}  // namespace

void require_kor_right(const RequestContext& ctx, const std::string& company) {
  require_permission(ctx.app(), ctx.request.headers, company, kKorPermission);
}

vat::KorSettings switch_kor_on(const RequestContext& ctx, const std::string& company,
                               const std::optional<std::string>& start_date,
                               const std::optional<std::string>& threshold) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  vat::KorSettings settings = vat::enable_kor(storage, company, start_date, threshold);
  audit::insert_audit_log(storage, company, "kor_enable", "settings", "kor",
                          "start=" + settings.start_date + " threshold=" + settings.threshold);
  return settings;
}

void switch_kor_off(const RequestContext& ctx, const std::string& company, const std::optional<std::string>& reason) {
  vat::disable_kor(ctx.app().storage, company);
  audit::insert_audit_log(ctx.app().storage, company, "kor_disable", "settings", "kor", reason);
}

RouteGroup kor_routes() {
  RouteGroup group;
  group.get("/status", kMember, kor_status, reads<KorStatusQuery>())
      .post("/enable", needs("admin.settings"), kor_enable, reads<vat::EnableBody>())
      .post("/disable", needs("admin.settings"), kor_disable, reads<vat::DisableBody>());
  return group;
}

}  // namespace brevanto::api
