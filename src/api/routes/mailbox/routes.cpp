#include "api/routes/mailbox/routes.h"

#include <nlohmann/json.hpp>

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "documents/file_type.h"
#include "json/shared_queries.h"
#include "json/writer.h"
#include "mailbox/filter_store.h"
#include "mailbox/inbox_store.h"
#include "mailbox/poll.h"
#include "mailbox/process.h"
#include "mailbox/wire.h"
#include "ocr/quillo.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kMailboxRight = "mailbox.read";

// The body's company (else "default"), admitted like the query's, with the right to act on its
// mailbox.
std::string acting_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  std::string company = body_company(ctx, from_body);
  require_caller_permission(ctx, company, kMailboxRight);
  return company;
}

// The query's company, which the authentication layer has already admitted.
Reply list_mailbox_messages(RequestContext& ctx) {
  const auto q = query<json::StatusQuery>(ctx);
  const std::string status = q.status.value_or("pending");
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, mailbox::list_inbox_messages(ctx.app().storage, q.company_id.value_or("default"), status));
  w.key("status_filter");
  w.string(status);
  w.end_object();
  return Reply::json(200, w.take());
}

// The company of a write on one message, with the right to act on its mailbox.
std::string message_company(const RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, kMailboxRight);
  return company;
}

Reply dismiss_mailbox_message(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  mailbox::dismiss_inbox_message(ctx.app().storage, message_company(ctx), id);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("dismissed");
  w.key("id");
  w.integer(id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply process_mailbox_message(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  try {
    const nlohmann::ordered_json reply = mailbox::process_inbox_message(ctx.app().storage, message_company(ctx), id);
    return Reply::json(200, reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } catch (const ocr::ServiceUnreachable& e) {
    return service_unreachable_response("error.ocr.service_unreachable",
                                        "Text recognition service could not be reached \u2014 please try again",
                                        e.what());
  }
}

// The type comes from the document's own leading bytes, never from what the sender declared,
// and the browser is told not to guess: no mailed file can come back as a page of this origin.
Reply download_mailbox_attachment(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  query<json::CompanyQuery>(ctx);
  mailbox::InboxAttachment attachment =
      mailbox::inbox_attachment(ctx.app().storage, request_company_context(ctx), id);
  const std::string content_type(documents::content_type_of(attachment.bytes));
  Reply reply = Reply::empty(200);
  reply.body = std::move(attachment.bytes);
  reply.set_header("Content-Type", content_type);
  reply.set_header("X-Content-Type-Options", "nosniff");
  reply.set_header("Content-Disposition",
                   "attachment; filename=\"" + documents::sanitize_filename(attachment.filename) + "\"");
  return reply;
}

Reply list_mailbox_filters(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, mailbox::list_mailbox_filters(ctx.app().storage, request_company_context(ctx)));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply create_mailbox_filter(RequestContext& ctx) {
  const auto body = json_body<mailbox::FilterBody>(ctx);
  const std::int64_t id = mailbox::create_mailbox_filter(ctx.app().storage, acting_company(ctx, body.company_id), body);
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.integer(id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply update_mailbox_filter(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto body = json_body<mailbox::FilterBody>(ctx);
  mailbox::update_mailbox_filter(ctx.app().storage, acting_company(ctx, body.company_id), id, body);
  return Reply::status_json("ok");
}

Reply delete_mailbox_filter(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, kMailboxRight);
  mailbox::delete_mailbox_filter(ctx.app().storage, company, id);
  return Reply::status_json("ok");
}

Reply test_mailbox_connection(RequestContext& ctx) {
  const auto body = json_body<mailbox::PollNowBody>(ctx);
  mailbox::test_mailbox_connection(ctx.app().storage, acting_company(ctx, body.company_id));
  return Reply::status_json("ok");
}

Reply poll_now(RequestContext& ctx) {
  const auto body = json_body<mailbox::PollNowBody>(ctx);
  const mailbox::PollResult result = mailbox::poll_mailbox(ctx.app().storage, acting_company(ctx, body.company_id));
  return Reply::json(200, mailbox::poll_result_json(result));
}

}  // namespace

RouteGroup mailbox_routes() {
  RouteGroup group;
  group.get("/messages", kMember, list_mailbox_messages, reads<json::StatusQuery>())
      .post("/messages/:id/dismiss", needs("mailbox.read"), dismiss_mailbox_message, reads<json::CompanyQuery>().path_param<std::int64_t>("id"))
      .post("/messages/:id/process", needs("mailbox.read"), process_mailbox_message, reads<json::CompanyQuery>().path_param<std::int64_t>("id")
              .refuses(502, "the text recognition service could not be reached (error.ocr.service_unreachable)"))
      .get("/attachments/:id", kMember, download_mailbox_attachment, reads<json::CompanyQuery>().path_param<std::int64_t>("id"))
      .get("/filters", kMember, list_mailbox_filters, reads<json::CompanyQuery>())
      .post("/filters", needs("mailbox.read"), create_mailbox_filter, reads<mailbox::FilterBody>())
      .put("/filters/:id", needs("mailbox.read"), update_mailbox_filter, reads<mailbox::FilterBody>().path_param<std::int64_t>("id"))
      .del("/filters/:id", needs("mailbox.read"), delete_mailbox_filter, reads<json::CompanyQuery>().path_param<std::int64_t>("id"))
      .post("/test-connection", needs("mailbox.read"), test_mailbox_connection, reads<mailbox::PollNowBody>())
      .post("/poll-now", needs("mailbox.read"), poll_now, reads<mailbox::PollNowBody>());
  return group;
}

}  // namespace brevanto::api
