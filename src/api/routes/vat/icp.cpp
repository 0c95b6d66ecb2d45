// The intra-community listing of a quarter, as JSON or as a CSV file to download. Both read
// the request's company; a refusal is the JSON error reply, never a file.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/vat/handlers.h"
#include "api/routes/vat/queries.h"
#include "vat/icp.h"
#include "vat/wire.h"

namespace brevanto::api::vat_handlers {
namespace {

vat::IcpListing listing(const RequestContext& ctx) {
  const auto q = query<IcpQuery>(ctx);
  return vat::icp_listing(ctx.app().storage, ctx.company, q.year, q.quarter);
}

}  // namespace

Reply icp_json(RequestContext& ctx) { return json_reply(listing(ctx)); }

Reply icp_csv(RequestContext& ctx) {
  const vat::IcpListing icp = listing(ctx);
  // The name holds only the two integers, so nothing else from the request reaches the header.
  return Reply::file("text/csv; charset=utf-8", "attachment; filename=\"" + vat::icp_file_name(icp) + "\"",
                     vat::icp_csv(icp));
}

}  // namespace brevanto::api::vat_handlers
