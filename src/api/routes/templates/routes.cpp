// Reads work on the request's company. Writes work on the company the body or query names
// once the caller may use it, and need "booking.create": a template is a booking kept ready,
// and running one books.

#include "api/routes/templates/routes.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/clock.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "templates/booking.h"
#include "templates/recurring.h"
#include "templates/save.h"
#include "templates/store.h"
#include "templates/suggest.h"
#include "templates/wire.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kWriteKey = "booking.create";

std::string writing_company(const RequestContext& ctx, const json::OptText& from_body) {
  std::string company = body_company(ctx, from_body);
  require_caller_permission(ctx, company, kWriteKey);
  return company;
}

Reply list_booking_templates(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);  // refuses a repeated company_id
  return items_reply(templates::list_templates(storage_of(ctx), ctx.company));
}

Reply get_booking_template(RequestContext& ctx) {
  const std::string id = query<json::IdCompanyQuery<json::OptText>>(ctx).id.value_or("");
  const auto found = templates::get_template(storage_of(ctx), ctx.company, id);
  if (!found) throw core::DomainError::not_found("Template", id);
  return Reply::json(200, json::to_json(*found));
}

// The company stays the one the authentication layer admitted.
Reply templates_for_relation(RequestContext& ctx) {
  const auto q = query<templates::RelationTemplatesQuery>(ctx);
  return items_reply(templates::templates_for_relation(storage_of(ctx), ctx.company, q.relation_id));
}

Reply template_for_match(RequestContext& ctx) {
  const auto q = query<templates::BankLineTemplateQuery>(ctx);
  return Reply::json(200,
                     json::to_json(templates::template_for_bank_line(storage_of(ctx), ctx.company, q.iban, q.name)));
}

Reply save_booking_template(RequestContext& ctx) {
  auto body = json_body<templates::BookingTemplate>(ctx);
  body.company_id = writing_company(ctx, body.company_id);
  return Reply::created(templates::save_booking_template(storage_of(ctx), body));
}

Reply delete_booking_template(RequestContext& ctx) {
  const std::string company = request_company_context(ctx);
  const std::string id = query<json::IdCompanyQuery<json::OptText>>(ctx).id.value_or("");
  require_caller_permission(ctx, company, kWriteKey);
  if (!templates::delete_template(storage_of(ctx), company, id)) {
    throw core::DomainError::not_found("BookingTemplate", id);
  }
  return Reply::json(200, R"({"status":"deleted"})");
}

// Books what can be booked; each template that could not be is answered in `failed` with its
// name, the date that stays due and the error reply its failure would have had alone.
Reply run_recurring(RequestContext& ctx) {
  const std::string company = writing_company(ctx, json_body<templates::RunBody>(ctx).company_id);
  const templates::RunOutcome outcome = templates::run_due_templates(storage_of(ctx), company, core::today_local());
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string(outcome.failed.empty() ? "ok" : "partial");
  w.key("count");
  w.integer(static_cast<std::int64_t>(outcome.booked.size()));
  w.key("items");
  json::write_value(w, outcome.booked);
  if (!outcome.failed.empty()) {
    w.key("failed");
    w.begin_array();
    for (const templates::RunFailure& failure : outcome.failed) {
      w.begin_object();
      w.key("template_id");
      w.string(failure.template_id);
      w.key("name");
      w.string(failure.name);
      w.key("next_run_date");
      w.string(failure.next_run_date);
      w.key("error");
      w.free_value(api_error_body(failure.error));
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return Reply::json(200, w.take());
}

Reply run_one(RequestContext& ctx) {
  const auto body = json_body<templates::RunOneBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id);
  const std::int64_t id = templates::book_template_now(storage_of(ctx), company, body.id);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("transaction_id");
  w.integer(id);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup templates_routes() {
  RouteGroup group;
  group.get("/", kMember, list_booking_templates, reads<json::CompanyQuery>())
      .post("/", needs("booking.create"), save_booking_template, reads<templates::BookingTemplate>().refuses(409))
      .get("/get", kMember, get_booking_template, reads<json::IdCompanyQuery<json::OptText>>())
      .get("/for-relation", kMember, templates_for_relation, reads<templates::RelationTemplatesQuery>())
      .get("/for-match", kMember, template_for_match, reads<templates::BankLineTemplateQuery>())
      .del("/delete", needs("booking.create"), delete_booking_template, reads<json::IdCompanyQuery<json::OptText>>())
      .post("/run-recurring", needs("booking.create"), run_recurring, reads<templates::RunBody>())
      .post("/run-one", needs("booking.create"), run_one, reads<templates::RunOneBody>().refuses(404));
  return group;
}

}  // namespace brevanto::api
