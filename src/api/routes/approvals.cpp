/*
 * Binds the approvals paths to their handlers and supplies the two column writers those handlers
 * share. The writers put out a value only, so the caller must have written the member's key just
 * before.
 */
#include "api/routes/approvals.h"

#include "api/routes/approvals_handlers.h"

namespace brevanto::api {

RouteGroup approvals_routes() {
  RouteGroup group;
  group.get("/rules", list_approval_rules)
      .post("/rules/create", create_approval_rule)
      .post("/rules/update", update_approval_rule)
      .post("/rules/delete", delete_approval_rule)
      .get("/pending", list_pending_approvals)
      .get("/pending-count", count_pending_approvals)
      .get("/for-transaction", list_transaction_approvals)
      .post("/decide", decide_approval);
  return group;
}

void write_text_or_empty(json::Writer& w, const storage::Row& row, std::string_view column) {
  w.string(row.opt_text(column).value_or(""));
}

void write_text_or_null(json::Writer& w, const storage::Row& row, std::string_view column) {
  // The test is for presence, not length: an empty text is still written as "".
  if (auto text = row.opt_text(column)) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace brevanto::api
