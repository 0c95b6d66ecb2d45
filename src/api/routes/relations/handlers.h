/*
 * Declares the handlers apart from their definitions, so that the route table can name them
 * without including the code behind them.
 */
#pragma once
// The handlers of the relations group.

#include "api/router.h"

namespace brevanto::api::relation_handlers {

Reply list_relations_handler(RequestContext& ctx);
Reply get_relation_handler(RequestContext& ctx);
Reply create_relation_handler(RequestContext& ctx);
Reply update_relation_handler(RequestContext& ctx);
Reply delete_relation_handler(RequestContext& ctx);
Reply lookup_kvk_handler(RequestContext& ctx);

}  // namespace brevanto::api::relation_handlers
