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

// The writing routes below spell the same text out in their needs entries. Changing only one of
// them would make the route and its handler ask for different rights.
constexpr std::string_view kWriteKey = "booking.create";

// Settles the company first, because the right is asked for that company, and returns it only once
// the check has passed. Callers must go on with the returned id and not with ctx.company.
std::string writing_company(const RequestContext& ctx, const json::OptText& from_body) {
  std::string company = body_company(ctx, from_body);
  require_caller_permission(ctx, company, kWriteKey);
  return company;
}

Reply list_booking_templates(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);  // refuses a repeated company_id
  return json_reply(templates::TemplateList{templates::list_templates(storage_of(ctx), ctx.company)});
}

Reply get_booking_template(RequestContext& ctx) {
  // A missing id is not refused on its own: it is looked up as an empty text, and a lookup that
  // finds nothing ends in not_found.
  const std::string id = query<json::IdCompanyQuery<json::OptText>>(ctx).id.value_or("");
  const auto found = templates::get_template(storage_of(ctx), ctx.company, id);
  if (!found) throw core::DomainError::not_found("Template", id);
  return json_reply(*found);
}

// The company stays the one the authentication layer admitted.
Reply templates_for_relation(RequestContext& ctx) {
  const auto q = query<templates::RelationTemplatesQuery>(ctx);
  return json_reply(
      templates::RelationTemplateList{templates::templates_for_relation(storage_of(ctx), ctx.company, q.relation_id)});
}

// Unlike get_booking_template, this raises no not_found itself; what the answer looks like without
// a match is up to template_for_bank_line.
Reply template_for_match(RequestContext& ctx) {
  const auto q = query<templates::BankLineTemplateQuery>(ctx);
  return json_reply(templates::template_for_bank_line(storage_of(ctx), ctx.company, q.iban, q.name));
}

Reply save_booking_template(RequestContext& ctx) {
  auto body = json_body<templates::BookingTemplate>(ctx);
  // The settled company overwrites the one in the body, so the template is saved under the company
  // for which the right was checked.
  body.company_id = writing_company(ctx, body.company_id);
  return Reply::created(templates::save_booking_template(storage_of(ctx), body));
}

Reply delete_booking_template(RequestContext& ctx) {
  // A delete carries no body here, so the company comes from the request itself and the right is
  // asked separately below, as writing_company does for the routes with a body.
  const std::string company = request_company_context(ctx);
  const std::string id = query<json::IdCompanyQuery<json::OptText>>(ctx).id.value_or("");
  require_caller_permission(ctx, company, kWriteKey);
  // The "deleted" status goes out only after the store reports true; false becomes not_found.
  if (!templates::delete_template(storage_of(ctx), company, id)) {
    throw core::DomainError::not_found("BookingTemplate", id);
  }
  return json_reply(json::StatusReply<"deleted">{});
}

// Books what can be booked; each template that could not be is answered in `failed` with its
// name, the date that stays due and the error reply its failure would have had alone.
Reply run_recurring(RequestContext& ctx) {
  // Only the company is taken from the body. Which templates are due is judged by the local date
  // passed below, so a client cannot choose another day.
  const std::string company = writing_company(ctx, json_body<templates::RunBody>(ctx).company_id);
  templates::RunOutcome outcome = templates::run_due_templates(storage_of(ctx), company, core::today_local());
  // Taken before the list is moved into a reply. It counts the bookings made, not the templates
  // tried: with five due and two failing it is 3, beside two entries in failed.
  const std::size_t count = outcome.booked.size();
  // Without failures the answer is a different record, built without a failed list. This return
  // also keeps the two moves of outcome.booked apart, as only one of them can run per request.
  if (outcome.failed.empty()) return json_reply(templates::RunAllBooked{count, std::move(outcome.booked)});
  templates::RunPartlyBooked partly{count, std::move(outcome.booked), {}};
  for (const templates::RunFailure& failure : outcome.failed) {
    // The entries are filled by position and keep the order of the outcome. The stored error is
    // turned into a reply body here, so that the templates module need not know the shape of API
    // errors.
    partly.failed.push_back({failure.template_id, failure.name, failure.next_run_date, api_error_body(failure.error)});
  }
  return json_reply(partly);
}

// Books the one template named by the body's id. There is no failed list as in run_recurring and
// nothing is caught here, so an error thrown while booking becomes the answer to the whole
// request.
Reply run_one(RequestContext& ctx) {
  const auto body = json_body<templates::RunOneBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id);
  return json_reply(templates::TemplateBooked{templates::book_template_now(storage_of(ctx), company, body.id)});
}

}  // namespace

// The reading routes ask for kMember alone. The writing ones ask for the right on the route, and
// their handlers ask again for the company that the body or query names. TemplateIdQuery repeats
// the type that the get and delete handlers parse, so the alias has to follow when theirs changes.
RouteGroup templates_routes() {
  using TemplateIdQuery = json::IdCompanyQuery<json::OptText>;
  RouteGroup group;
  group
      .get("/", kMember, list_booking_templates,
           operation("listBookingTemplates", "List the company's booking templates")
               .reads<json::CompanyQuery>()
               .answers<templates::TemplateList>())
      .post("/", needs("booking.create"), save_booking_template,
            operation("saveBookingTemplate", "Save a booking template, new or under its id")
                .reads<templates::BookingTemplate>()
                .answers<json::Created>()
                .refuses(409, "the id is another company's template (error.already_exists)"))
      .get("/get", kMember, get_booking_template,
           operation("getBookingTemplate", "Read one booking template")
               .reads<TemplateIdQuery>()
               .answers<templates::TemplateDetail>())
      .get("/for-relation", kMember, templates_for_relation,
           operation("listRelationTemplates", "List the booking templates of a relation")
               .reads<templates::RelationTemplatesQuery>()
               .answers<templates::RelationTemplateList>())
      .get("/for-match", kMember, template_for_match,
           operation("findTemplateForBankLine", "Find the booking template that fits a bank line's IBAN or name")
               .reads<templates::BankLineTemplateQuery>()
               .answers<templates::TemplateMatch>())
      .del("/delete", needs("booking.create"), delete_booking_template,
           operation("deleteBookingTemplate", "Delete one booking template")
               .reads<TemplateIdQuery>()
               .answers<json::StatusReply<"deleted">>())
      .post("/run-recurring", needs("booking.create"), run_recurring,
            operation("runRecurringTemplates", "Book every recurring template that is due, each on its own")
                .reads<templates::RunBody>()
                .answers<templates::RunAllBooked, templates::RunPartlyBooked>())
      .post("/run-one", needs("booking.create"), run_one,
            operation("bookTemplateNow", "Book one template today, leaving its schedule as it is")
                .reads<templates::RunOneBody>()
                .answers<templates::TemplateBooked>()
                .refuses(403, "today's period is closed (error.period_closed)")
                .refuses(404, "the company has no template of that id (error.not_found)"));
  return group;
}

}  // namespace brevanto::api
