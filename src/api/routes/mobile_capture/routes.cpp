/*
 * Takes a multipart form with a receipt and its typed values, and stores it as a message in a
 * company's inbox. A request passes the rate limiter first, then the company and the session user
 * are worked out, and only then is the form read, stored and written to the audit log. The reply
 * combines the new message id with the values read from the form.
 */
#include "api/routes/mobile_capture/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/multipart.h"
#include "api/replies.h"
#include "audit/writer.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "mailbox/capture.h"
#include "mailbox/wire.h"

namespace brevanto::api {
namespace {

// The file and the form's own framing and text fields.
constexpr std::size_t kCaptureBodyLimit = mailbox::kMaxCaptureBytes + 64 * 1024;

// The file comes under any of three names; the text fields are taken by name (take_field).
bool is_file_part(const RequestContext& ctx, std::string_view name) {
  // Clients may send the file as "file", "image" or "photo"; the registration below lists the same
  // three names, so a new one belongs in both places.
  return is_part(ctx, name, "file") || is_part(ctx, name, "image") || is_part(ctx, name, "photo");
}

// The five text names here match the text_part entries of the registration. Parts are moved from
// as they are read, so the caller's list must not be used again for its file contents.
mailbox::CaptureForm read_form(const RequestContext& ctx, std::vector<FormPart>& parts) {
  for (std::string_view field : {"amount", "currency", "category", "receipt_date", "notes"}) reads_part(ctx, field);
  mailbox::CaptureForm form;
  for (FormPart& part : parts) {
    if (is_file_part(ctx, part.name)) {
      form.take_file(std::move(part.filename), std::move(part.content_type), std::move(part.content));
    } else {
      // Whatever is not a file part is offered by name as text, including names outside the five
      // above.
      form.take_field(part.name, part_text(part));
    }
  }
  return form;
}

Reply mobile_capture_upload(RequestContext& ctx) {
  const AppState& app = ctx.app();
  // Counted before anything else, so failed attempts count too.
  if (app.feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "mobile_capture")) {
    // Thrown before the form is read, so a refused caller costs no parsing or storing.
    throw core::DomainError::rate_limited("error.mobile_capture.rate_limited");
  }
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  // The user is optional and is passed on as such: a caller without a verified session is not
  // turned away at this step.
  const std::optional<std::string> user = verified_session_user(ctx.request.headers, app.storage);
  const mailbox::CaptureForm form = read_form(ctx, form_parts(ctx));
  const mailbox::StoredCapture stored = mailbox::store_mobile_capture(app.storage, company, user, form);
  // The log entry follows the store because it needs the new message's id.
  audit::insert_audit_log(app.storage, company, "mobile_capture", "mailbox_message",
                          std::to_string(stored.message_id), mailbox::capture_audit_details(form));
  return json_reply(mailbox::CaptureSaved{stored.message_id, form.amount, form.currency, form.category, form.filename,
                                          static_cast<std::int64_t>(form.bytes.size())});
}

}  // namespace

RouteGroup mobile_capture_routes() {
  RouteGroup group;
  // The general route() is used because this path sets its own body limit: the largest file plus
  // 65,536 bytes, so a file of full size still fits with its framing and text fields.
  group.route("POST", "/", kMember, mobile_capture_upload, kCaptureBodyLimit, {},
              operation("uploadMobileCapture", "Put a photographed receipt with what was typed beside it in the inbox")
                  .reads<json::CompanyQuery>({file_part("file"), file_part("image", false), file_part("photo", false),
                                              text_part("amount"), text_part("currency"), text_part("category"),
                                              text_part("receipt_date"), text_part("notes")})
                  .answers<mailbox::CaptureSaved>()
                  .refuses(429));
  return group;
}

}  // namespace brevanto::api
