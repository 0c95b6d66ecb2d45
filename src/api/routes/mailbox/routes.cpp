/*
 * Serves a company's receipt inbox: its messages and attachments, the filters for incoming mail,
 * and a connection test and poll on demand. Reading asks membership, while acting on the mailbox
 * asks "mailbox.read". Handlers with a JSON body settle company and right through acting_company;
 * those without one take the company from the request context. Both ways end in a company id that
 * is passed to the mailbox functions together with the record's id, where there is one.
 */
#include "api/routes/mailbox/routes.h"

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "documents/file_type.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"
#include "mailbox/filter_store.h"
#include "mailbox/inbox_store.h"
#include "mailbox/poll.h"
#include "mailbox/process.h"
#include "mailbox/wire.h"
#include "ocr/quillo.h"

namespace brevanto::api {
namespace {

// Checked by the handlers for the settled company, and named again as a literal in mailbox_routes;
// both must stay the same.
constexpr std::string_view kMailboxRight = "mailbox.read";

// The body's company (else "default"), admitted like the query's, with the right to act on its
// mailbox.
std::string acting_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  // Returns the company only after the right is checked, so callers can use the result directly as
  // the argument of a write.
  std::string company = body_company(ctx, from_body);
  require_caller_permission(ctx, company, kMailboxRight);
  return company;
}

// The query's company, which the authentication layer has already admitted.
Reply list_mailbox_messages(RequestContext& ctx) {
  const auto q = query<json::StatusQuery>(ctx);
  // Without a status the pending messages are listed. The status used is sent back in the reply,
  // so the caller can tell which list it got.
  const std::string status = q.status.value_or("pending");
  return json_reply(mailbox::InboxMessageList{
      mailbox::list_inbox_messages(ctx.app().storage, q.company_id.value_or("default"), status), status});
}

// The company of a write on one message, with the right to act on its mailbox.
std::string message_company(const RequestContext& ctx) {
  // The result is discarded; the company is taken from request_company_context on the next line.
  query<json::CompanyQuery>(ctx);
  std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, kMailboxRight);
  return company;
}

Reply dismiss_mailbox_message(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  // message_company is evaluated as an argument, before the call is entered, so a refusal thrown
  // there leaves the message as it was.
  mailbox::dismiss_inbox_message(ctx.app().storage, message_company(ctx), id);
  return json_reply(mailbox::MessageDismissed{id});
}

Reply process_mailbox_message(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  // Only ServiceUnreachable is turned into a reply here. Refusals of the company or right, and
  // other failures of the processing, pass through the try block unchanged.
  try {
    return json_reply(mailbox::process_inbox_message(ctx.app().storage, message_company(ctx), id));
  } catch (const ocr::ServiceUnreachable& e) {
    // Becomes the 502 that the route declares, so the caller can tell an unreachable recognition
    // service from a fault in the message and try again.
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
  // The company goes along with the attachment's id, because the id in the path comes from the
  // caller and says nothing about whose inbox it belongs to.
  mailbox::InboxAttachment attachment =
      mailbox::inbox_attachment(ctx.app().storage, request_company_context(ctx), id);
  // Must be read before the bytes are moved into the reply below. The type is kept in a string of
  // its own.
  const std::string content_type(documents::content_type_of(attachment.bytes));
  // "attachment" makes the browser save the file instead of showing it. The name stands between
  // double quotes, where a raw quote would end it early, so it goes through sanitize_filename
  // first.
  Reply reply =
      Reply::file(content_type, "attachment; filename=\"" + documents::sanitize_filename(attachment.filename) + "\"",
                  std::move(attachment.bytes));
  reply.set_header("X-Content-Type-Options", "nosniff");
  return reply;
}

Reply list_mailbox_filters(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(
      mailbox::FilterList{mailbox::list_mailbox_filters(ctx.app().storage, request_company_context(ctx))});
}

Reply create_mailbox_filter(RequestContext& ctx) {
  const auto body = json_body<mailbox::FilterBody>(ctx);
  const std::string company = acting_company(ctx, body.company_id);
  // The settled company is passed beside the body, whose own company_id may be absent.
  return json_reply(mailbox::FilterCreated{mailbox::create_mailbox_filter(ctx.app().storage, company, body)});
}

Reply update_mailbox_filter(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  // The body is handed over whole and not merged with the stored filter, so a caller has to send
  // the members it wants to keep as well.
  const auto body = json_body<mailbox::FilterBody>(ctx);
  mailbox::update_mailbox_filter(ctx.app().storage, acting_company(ctx, body.company_id), id, body);
  return json_reply(json::StatusReply<"ok">{});
}

Reply delete_mailbox_filter(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  // Comes before the delete and uses the same company that the delete gets, so the right is held
  // where the filter is removed.
  require_caller_permission(ctx, company, kMailboxRight);
  mailbox::delete_mailbox_filter(ctx.app().storage, company, id);
  return json_reply(json::StatusReply<"ok">{});
}

Reply test_mailbox_connection(RequestContext& ctx) {
  const auto body = json_body<mailbox::PollNowBody>(ctx);
  // Returns nothing that is looked at: a failed login has to arrive as an exception, and "ok" is
  // sent whenever the call comes back.
  mailbox::test_mailbox_connection(ctx.app().storage, acting_company(ctx, body.company_id));
  return json_reply(json::StatusReply<"ok">{});
}

Reply poll_now(RequestContext& ctx) {
  const auto body = json_body<mailbox::PollNowBody>(ctx);
  // The poll runs inside the request, so the reply waits until it has ended.
  const mailbox::PollResult result = mailbox::poll_mailbox(ctx.app().storage, acting_company(ctx, body.company_id));
  // poll_reply yields a variant of the route's two answers, a skipped poll or a result. The
  // generic lambda serialises whichever is held, so another alternative needs a JSON form and a
  // place in the route's answers.
  return std::visit([](const auto& answer) { return json_reply(answer); }, mailbox::poll_reply(result));
}

}  // namespace

// The name after the colon in a path, the path_param in its description and the path_param call in
// the handler must agree: all three say "id". Polling and testing are POST routes because they log
// in to the mailbox, and they share PollNowBody.
RouteGroup mailbox_routes() {
  RouteGroup group;
  group
      .get("/messages", kMember, list_mailbox_messages,
           operation("listMailboxMessages", "List the receipt inbox's messages of one status, newest first")
               .reads<json::StatusQuery>()
               .answers<mailbox::InboxMessageList>())
      .post("/messages/:id/dismiss", needs("mailbox.read"), dismiss_mailbox_message,
            operation("dismissMailboxMessage", "Set a message of the receipt inbox aside")
                .reads<json::CompanyQuery>()
                .path_param<std::int64_t>("id")
                .answers<mailbox::MessageDismissed>())
      .post("/messages/:id/process", needs("mailbox.read"), process_mailbox_message,
            operation("processMailboxMessage", "Read a message's attachments by text recognition into a draft")
                .reads<json::CompanyQuery>()
                .path_param<std::int64_t>("id")
                .answers<mailbox::ProcessedMessage>()
                .refuses(502, "the text recognition service could not be reached (error.ocr.service_unreachable)"))
      .get("/attachments/:id", kMember, download_mailbox_attachment,
           operation("downloadMailboxAttachment", "Download an attachment of the receipt inbox")
               .reads<json::CompanyQuery>()
               .path_param<std::int64_t>("id")
               .sends(documents::download_content_types()))
      .get("/filters", kMember, list_mailbox_filters,
           operation("listMailboxFilters", "List the filters that decide which mail the inbox takes")
               .reads<json::CompanyQuery>()
               .answers<mailbox::FilterList>())
      .post("/filters", needs("mailbox.read"), create_mailbox_filter,
            operation("createMailboxFilter", "Add a filter of the mail the inbox takes")
                .reads<mailbox::FilterBody>()
                .answers<mailbox::FilterCreated>())
      .put("/filters/:id", needs("mailbox.read"), update_mailbox_filter,
           operation("updateMailboxFilter", "Replace every member of a mailbox filter")
               .reads<mailbox::FilterBody>()
               .path_param<std::int64_t>("id")
               .answers<json::StatusReply<"ok">>())
      .del("/filters/:id", needs("mailbox.read"), delete_mailbox_filter,
           operation("deleteMailboxFilter", "Delete a mailbox filter")
               .reads<json::CompanyQuery>()
               .path_param<std::int64_t>("id")
               .answers<json::StatusReply<"ok">>())
      .post("/test-connection", needs("mailbox.read"), test_mailbox_connection,
            operation("testMailboxConnection", "Log in to the company's mailbox once to test its settings")
                .reads<mailbox::PollNowBody>()
                .answers<json::StatusReply<"ok">>())
      .post("/poll-now", needs("mailbox.read"), poll_now,
            operation("pollMailboxNow", "Fetch the company's new mail into the receipt inbox now")
                .reads<mailbox::PollNowBody>()
                .answers<mailbox::PollSkipped, mailbox::PollResult>());
  return group;
}

}  // namespace brevanto::api
