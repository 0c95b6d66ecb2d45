/*
 * Serves the client's side of the portal: reading the dashboard and bookings, tagging a booking
 * private and sending in documents. Each handler gets its company from permitted_company, which
 * also checks the key, and then works on that company alone. The upload has more steps, whose
 * order matters: permission, rate limit, storing, audit row. The limiter lives in the shared
 * application state, so its counts outlast a single request.
 */
#include "api/routes/client_portal/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/multipart.h"
#include "api/replies.h"
#include "audit/writer.h"
#include "client_portal/portal.h"
#include "client_portal/upload.h"
#include "client_portal/wire.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// One file may be as large as a scan gets; the form as a whole, held in memory, no larger than
// twenty files of 25 MiB and the framing around each of them.
constexpr std::size_t kPortalUploadBodyLimit =
    client_portal::kMaxUploadFiles * (std::size_t{25} * 1024 * 1024 + kMaxFormPartHead + 256);
// Stops the build if the form limit no longer exceeds the limit on uploaded bytes. The form also
// carries part heads and framing, so it needs more room than the files themselves.
static_assert(kPortalUploadBodyLimit > client_portal::kMaxUploadBytes);

// The request's company, in which the session user must hold the key.
std::string permitted_company(const RequestContext& ctx, std::string_view key) {
  // The company must be known first, since the key is looked up in it. The upload route's own
  // check in the table calls this for the refusal alone and drops the id.
  std::string company = request_company_context(ctx);
  require_permission(ctx.app(), ctx.request.headers, company, key);
  return company;
}

Reply client_dashboard(RequestContext& ctx) {
  // The decoded record is dropped, because the company comes from permitted_company.
  query<json::CompanyQuery>(ctx);
  const std::string company = permitted_company(ctx, "client.view");
  return json_reply(client_portal::client_dashboard(ctx.app().storage, company));
}

Reply client_transactions(RequestContext& ctx) {
  const auto asked = query<client_portal::ClientTransactionsQuery>(ctx);
  const std::string company = permitted_company(ctx, "client.view");
  // The paging values go in by position: page, per_page, filter. The result is an internal page
  // that transactions_reply turns into the declared reply type.
  const client_portal::ClientTransactionsPage page =
      client_portal::client_transactions(ctx.app().storage, company, {asked.page, asked.per_page, asked.filter});
  return json_reply(client_portal::transactions_reply(page));
}

Reply toggle_transaction_private(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const std::string company = permitted_company(ctx, "client.tag_private");
  // This flips the tag rather than setting it, so sending the same request twice restores the
  // first state. The reply carries the new state, which a caller could not otherwise be sure of.
  const bool now_private = client_portal::toggle_transaction_private(ctx.app().storage, company, id);
  return json_reply(client_portal::PrivateTag{id, now_private});
}

Reply client_upload(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  // A mutable reference, because the loop below moves the contents out of the parts.
  std::vector<FormPart>& parts = form_parts(ctx);
  const AppState& app = ctx.app();
  const std::string company = permitted_company(ctx, "client.upload");
  // Every admitted request counts, also one that stores nothing.
  if (app.feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "client_upload")) {
    // A true result from the limiter means the actor is over the limit. Throwing here ends the
    // request before any file is stored or audited; the route declares it as status 429.
    throw core::DomainError::rate_limited("error.client.upload_rate_limited");
  }
  // The name "client" stands in when there is no verified session user. The same sender goes to
  // the stored files and to the audit row, so the two agree.
  const std::string sender = verified_session_user(ctx.request.headers, app.storage).value_or("client");
  std::vector<client_portal::ClientFile> files;
  // Name, type and content are moved, not copied, so that large files are not held in memory
  // twice. The parts must not be read after this loop.
  for (FormPart& part : parts) {
    reads_part(ctx, "file");  // every part is a file, whatever its name
    files.push_back({std::move(part.filename), std::move(part.content_type), std::move(part.content)});
  }
  const std::vector<client_portal::UploadedFile> stored =
      client_portal::store_client_upload(app.storage, company, sender, files);
  // Written after the store has returned, so an upload that throws leaves no row. It counts the
  // files stored, not the parts received: three stored files give "count=3".
  audit::insert_audit_log(app.storage, company, "client_upload", "mailbox", sender,
                          "count=" + std::to_string(stored.size()));
  return json_reply(client_portal::ClientUploaded{stored});
}

}  // namespace

// The upload uses the long form because it needs its own body limit and a permission check given
// as a callback. That callback must ask for the same key as the handler, so change both together.
RouteGroup client_portal_routes() {
  RouteGroup group;
  group
      .get("/dashboard", needs("client.view"), client_dashboard,
           operation("getClientDashboard", "The client's counts of bookings and uploads, with the newest bookings")
               .reads<json::CompanyQuery>()
               .answers<client_portal::ClientDashboard>())
      .get("/transactions", needs("client.view"), client_transactions,
           operation("listClientTransactions", "A page of the company's bookings as the client sees them")
               .reads<client_portal::ClientTransactionsQuery>()
               .answers<client_portal::ClientTransactionList>())
      .post("/transactions/:id/toggle-private", needs("client.tag_private"), toggle_transaction_private,
            operation("toggleTransactionPrivate", "Mark a booking private, or business again")
                .reads<json::CompanyQuery>()
                .path_param<std::int64_t>("id")
                .answers<client_portal::PrivateTag>())
      .route("POST", "/upload", needs("client.upload"), client_upload, kPortalUploadBodyLimit,
             [](const RequestContext& ctx) { permitted_company(ctx, "client.upload"); },
             operation("uploadClientDocuments", "Send documents to the office's receipt inbox")
                 .reads<json::CompanyQuery>({file_part("file")})
                 .answers<client_portal::ClientUploaded>()
                 .refuses(429));
  return group;
}

}  // namespace brevanto::api
