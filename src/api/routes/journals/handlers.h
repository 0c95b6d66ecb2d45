/*
 * Gives the handlers one shared signature, request context in and finished reply out, so that
 * route tables can register them while their bodies sit in separate source files. The signature
 * shows neither the permission nor the company a handler works in; look for those in its
 * definition.
 */
#pragma once
// The handlers of the journals and transactions groups and what they share.

#include "api/router.h"

namespace brevanto::api {

Reply journal_list(RequestContext& ctx);
Reply journal_create(RequestContext& ctx);
Reply journal_update(RequestContext& ctx);
Reply journal_delete(RequestContext& ctx);
Reply book_journal_entry(RequestContext& ctx);
Reply book_batch(RequestContext& ctx);
Reply import_journal_entries(RequestContext& ctx);
Reply parse_saldibalans(RequestContext& ctx);

Reply transaction_list(RequestContext& ctx);
Reply transaction_detail(RequestContext& ctx);
Reply transaction_pdf(RequestContext& ctx);
Reply update_booking(RequestContext& ctx);
Reply delete_booking(RequestContext& ctx);
Reply reverse_booking(RequestContext& ctx);

Reply quick_book(RequestContext& ctx);
Reply review_transaction(RequestContext& ctx);
Reply bulk_update_transactions(RequestContext& ctx);

}  // namespace brevanto::api
