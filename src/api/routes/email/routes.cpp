/*
 * Mails two reports of a company, the profit and loss of a month and the summary of a week. Each
 * handler reads its body, lets mailing_company settle the company and the right, and hands both to
 * the reports code, which builds and sends the mail. The outcome goes through answer, which turns
 * it into a reply or an exception. The checks have to come first, because a mail that has gone out
 * cannot be called back.
 */
#include "api/routes/email/routes.h"

#include <cstdint>
#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/clock.h"
#include "core/error.h"
#include "json/record.h"
#include "mail/send_email.h"
#include "reports/monthly_pl.h"
#include "reports/weekly_summary.h"

namespace brevanto::api {
namespace {

struct SendWeeklySummaryBody {
  std::optional<std::string> company_id;
  // When absent, the recipient is left to the reports code; the reply names the address from its
  // outcome.
  std::optional<std::string> to;
};

struct SendMonthlyPlBody {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // The type holds 0 to 255, so a 13 fits and is passed on to reports::send_monthly_pl as it is.
  std::uint8_t month = 0;
  std::optional<std::string> to;
};

struct SentReply {
  std::string to;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::SendWeeklySummaryBody> {
  using T = api::SendWeeklySummaryBody;
  static constexpr std::string_view name = "SendWeeklySummaryBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::to>("to")};
};
template <>
struct JsonRecord<api::SendMonthlyPlBody> {
  using T = api::SendMonthlyPlBody;
  static constexpr std::string_view name = "SendMonthlyPlBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::year>("year"),
                                           field<&T::month>("month"), field<&T::to>("to")};
};
template <>
struct JsonRecord<api::SentReply> {
  using T = api::SentReply;
  static constexpr std::string_view name = "SentReply";
  // The status has no member behind it: the table supplies the fixed text, and only the address
  // comes from the struct.
  static constexpr MemberDesc members[] = {constant<"sent">("status"), written<&T::to>("to")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// The body's company ("default" when it names none) must be the company the authentication
// layer admitted for the request, or another company's figures would go out under this one's
// admission. Mailing them to an address of the caller's choosing is an export of its reports.
std::string mailing_company(RequestContext& ctx, const std::optional<std::string>& from_body) {
  // Only a missing company becomes "default"; an empty string stays empty. A request admitted for
  // "a1" whose body names no company is therefore refused, and the body has to say "a1" too.
  const std::string company = from_body.value_or("default");
  if (company != ctx.company) throw core::DomainError::access_denied("error.access_denied.company");
  require_caller_permission(ctx, company, "report.export");
  return company;
}

// The order of the tests matters. A failed delivery is taken first, then a refusal, and what is
// left in error is reported as a storage failure. With the last test in front, failed deliveries
// would end there too, since both look at error. An outcome with neither error nor refusal counts
// as sent.
Reply answer(const reports::MailOutcome& outcome) {
  if (outcome.error && outcome.send_failed) throw mail::email_send_failed(*outcome.error);
  if (outcome.refusal) throw core::DomainError::validation(*outcome.refusal);
  if (outcome.error) throw core::DomainError::storage("Email failed: " + *outcome.error);
  return json_reply(SentReply{outcome.to});
}

Reply send_weekly_summary(RequestContext& ctx) {
  const auto body = json_body<SendWeeklySummaryBody>(ctx);
  const std::string company = mailing_company(ctx, body.company_id);
  // The day is the server's local one at the time of the request.
  return answer(reports::mail_weekly_summary(ctx.app().storage, company, body.to, core::today_local()));
}

Reply send_monthly_pl_handler(RequestContext& ctx) {
  const auto body = json_body<SendMonthlyPlBody>(ctx);
  const std::string company = mailing_company(ctx, body.company_id);
  return answer(reports::send_monthly_pl(ctx.app().storage, company, body.year, body.month, body.to));
}

}  // namespace

RouteGroup email_routes() {
  RouteGroup group;
  group
      .post("/send-monthly-pl", needs("report.export"), send_monthly_pl_handler,
            operation("sendMonthlyPl", "Mail the profit and loss of one month")
                .reads<SendMonthlyPlBody>()
                .answers<SentReply>())
      .post("/send-weekly-summary", needs("report.export"), send_weekly_summary,
            operation("sendWeeklySummary", "Mail the summary of the past week")
                .reads<SendWeeklySummaryBody>()
                .answers<SentReply>());
  return group;
}

}  // namespace brevanto::api
