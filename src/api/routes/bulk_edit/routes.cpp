/*
 * Serves the preview and the carrying out of a bulk change. Both handlers decode the same
 * BulkRequest, settle the company and pass the whole body on, so a client can send the request it
 * previewed unchanged to apply it. They differ in that applying also checks a permission and hands
 * over the session user.
 */
#include "api/routes/bulk_edit/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "bulk_edit/apply.h"
#include "bulk_edit/attachment.h"
#include "bulk_edit/preview.h"
#include "bulk_edit/wire.h"

namespace brevanto::api {
namespace {

// A body carrying a 25 MiB attachment as Base64, with room for the rest of the request.
constexpr std::size_t kBulkBodyLimit = (bulk_edit::kMaxAttachmentBytes + 2) / 3 * 4 + 64 * 1024;

Reply preview_bulk_edit(RequestContext& ctx) {
  const auto body = json_body<bulk_edit::BulkRequest>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  // Settled before the preview runs. The body still carries its own company_id, but this checked
  // id is the one passed as the company.
  const std::string company = request_company_context(ctx, body.company_id);
  return json_reply(bulk_edit::preview_bulk_edit(storage, company, body));
}

Reply apply_bulk_edit(RequestContext& ctx) {
  const auto body = json_body<bulk_edit::BulkRequest>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  // Checked against the company from the body, which is known only once the body has been decoded.
  require_caller_permission(ctx, company, "booking.update");
  // The user is optional: a caller without a session, such as one with an API key, is passed on as
  // no user rather than refused here.
  const auto result =
      bulk_edit::apply_bulk_edit(storage, company, verified_session_user(ctx.request.headers, storage), body);
  return json_reply(bulk_edit::apply_reply(result));
}

}  // namespace

RouteGroup bulk_edit_routes() {
  RouteGroup group;
  // Both routes use the long form, route, to set their own body limit. Base64 turns every 3 bytes
  // into 4 characters, rounded up: 26214400 bytes give 8738134 groups, or 34952536 characters, and
  // the extra 65536 make the limit 35018072 bytes.
  group
      .route("POST", "/preview", kMember, preview_bulk_edit, kBulkBodyLimit, {},
             operation("previewBulkEdit", "Count and sample the booked lines a bulk change would change")
                 .reads<bulk_edit::BulkRequest>()
                 .answers<bulk_edit::BulkPreview>())
      .route("POST", "/apply", needs("booking.update"), apply_bulk_edit, kBulkBodyLimit, {},
             operation("applyBulkEdit", "Change the selected booked lines in one step")
                 .reads<bulk_edit::BulkRequest>()
                 .answers<bulk_edit::BulkApplied>());
  return group;
}

}  // namespace brevanto::api
