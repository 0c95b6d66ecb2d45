/*
 * Serves the small-business scheme: its status for a year, and switching it on or off. The status
 * handler uses the company in ctx.company, while the two switches take theirs from the body, check
 * the right in that company and only then act. The acts themselves are shared functions outside
 * the unnamed namespace, so that another route can switch the scheme with the same right and audit
 * row.
 */
#include "api/routes/kor/routes.h"

#include <cstdint>
#include <optional>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "audit/writer.h"
#include "core/clock.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"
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
// The specialization has to stand in the json namespace and before kor_status first uses
// query<KorStatusQuery>, which is why the unnamed namespace is closed above and reopened below.
template <>
struct QueryRecord<api::KorStatusQuery> {
  using T = api::KorStatusQuery;
  static constexpr QueryMember members[] = {query_field<&T::year>("year"), query_field<&T::company_id>("company_id")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// The same key as in needs() in kor_routes; the two must change together.
constexpr std::string_view kKorPermission = "admin.settings";

Reply kor_status(RequestContext& ctx) {
  const auto q = query<KorStatusQuery>(ctx);
  // The year turns over at midnight UTC: a request at 00:30 on 1 January 2026 in Amsterdam still
  // gets 2025.
  const std::int32_t year = q.year.value_or(static_cast<std::int32_t>(core::today_utc().year()));
  return json_reply(vat::kor_status(ctx.app().storage, ctx.company, year));
}

// The company is the body's (absent: "default"), which the caller must be allowed to use.
Reply kor_enable(RequestContext& ctx) {
  const auto body = json_body<vat::EnableBody>(ctx);
  const std::string company = body_company(ctx, body.company_id);
  // Must come before the switch, because the company was named by the body and the write follows
  // at once.
  require_kor_right(ctx, company);
  return json_reply(switch_kor_on(ctx, company, json::date_text(body.start_date), json::decimal_text(body.threshold)));
}

Reply kor_disable(RequestContext& ctx) {
  const auto body = json_body<vat::DisableBody>(ctx);
  const std::string company = body_company(ctx, body.company_id);
  require_kor_right(ctx, company);
  switch_kor_off(ctx, company, body.reason);
  return json_reply(json::StatusReply<"disabled">{});
}

}  // namespace

// Works from the request headers, unlike the require_caller_permission used by the booking and
// ledger writes.
void require_kor_right(const RequestContext& ctx, const std::string& company) {
  require_permission(ctx.app(), ctx.request.headers, company, kKorPermission);
}

vat::KorSettings switch_kor_on(const RequestContext& ctx, const std::string& company,
                               const std::optional<std::string>& start_date,
                               const std::optional<std::string>& threshold) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  vat::KorSettings settings = vat::enable_kor(storage, company, start_date, threshold);
  // Written after enable_kor returns, so a refused start date or threshold leaves no "kor_enable"
  // row. The text is taken from the returned settings and not from the arguments, which may both
  // be absent.
  audit::insert_audit_log(storage, company, "kor_enable", "settings", "kor",
                          "start=" + settings.start_date.to_string() + " threshold=" + settings.threshold.to_string());
  return settings;
}

void switch_kor_off(const RequestContext& ctx, const std::string& company, const std::optional<std::string>& reason) {
  vat::disable_kor(ctx.app().storage, company);
  // Follows disable_kor without looking at the earlier state, so a switch-off that returns
  // normally leaves a row. An absent reason is passed on as absent.
  audit::insert_audit_log(ctx.app().storage, company, "kor_disable", "settings", "kor", reason);
}

RouteGroup kor_routes() {
  RouteGroup group;
  group
      .get("/status", kMember, kor_status,
           operation("getKorStatus", "Weigh a year's turnover against the small-business scheme's threshold")
               .reads<KorStatusQuery>()
               .answers<vat::KorStatus>())
      .post("/enable", needs("admin.settings"), kor_enable,
            operation("enableKor", "Switch the small-business scheme on from a start date, with a threshold")
                .reads<vat::EnableBody>()
                .answers<vat::KorSettings>()
                .refuses(422, "a start date or threshold outside what the books take (error.date.out_of_range, "
                              "error.amount.too_many_decimals, error.amount.too_large)"))
      .post("/disable", needs("admin.settings"), kor_disable,
            operation("disableKor", "Switch the small-business scheme off")
                .reads<vat::DisableBody>()
                .answers<json::StatusReply<"disabled">>());
  return group;
}

}  // namespace brevanto::api
