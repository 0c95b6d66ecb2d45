// PUT /api/v1/transactions/update: changing a booking (journal/change.h) in the request's
// company, for holders of "booking.update" there.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/journals/handlers.h"
#include "journal/change.h"
#include "journal/wire.h"
#include "json/shared_records.h"

namespace brevanto::api {

Reply update_booking(RequestContext& ctx) {
  auto tx = json_body<core::Transaction>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  tx.company_id = request_company_context(ctx.request.headers, tx.company_id, storage);
  require_caller_permission(ctx, tx.company_id, "booking.update");

  const approvals::CreateResult approval = journal::change(storage, std::move(tx));
  json::Writer w;
  journal::write_changed(w, approval);
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
