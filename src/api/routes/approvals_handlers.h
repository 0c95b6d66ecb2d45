#pragma once
// The handlers of the approvals group and what they share.

#include <string>
#include <string_view>

#include "api/router.h"
#include "core/error.h"
#include "json/writer.h"
#include "storage/sqlite.h"

namespace brevanto::api {

Reply list_approval_rules(RequestContext& ctx);
Reply create_approval_rule(RequestContext& ctx);
Reply update_approval_rule(RequestContext& ctx);
Reply delete_approval_rule(RequestContext& ctx);

Reply list_pending_approvals(RequestContext& ctx);
Reply count_pending_approvals(RequestContext& ctx);
Reply list_transaction_approvals(RequestContext& ctx);
Reply decide_approval(RequestContext& ctx);

// A Validation error whose text is the message key (answered 400 with it as error_key).
inline core::DomainError validation_error(std::string key) { return core::DomainError::validation(std::move(key)); }

// Row columns as members: the column's text, or "" / null when it is NULL.
void write_text_or_empty(json::Writer& w, const storage::Row& row, std::string_view column);
void write_text_or_null(json::Writer& w, const storage::Row& row, std::string_view column);

}  // namespace brevanto::api
