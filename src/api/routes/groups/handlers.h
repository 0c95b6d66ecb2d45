#pragma once
// The handlers of the groups route group, registered by groups_routes(). The reading ones
// (list, get, permissions, my-permissions) take the company from the query; the changing ones
// from the body, else the query, and need "admin.groups" in that company.

#include "api/router.h"

namespace brevanto::api {

Reply list_groups(RequestContext& ctx);
Reply get_group(RequestContext& ctx);
Reply list_permissions(RequestContext& ctx);
Reply my_permissions(RequestContext& ctx);

Reply create_group(RequestContext& ctx);
Reply update_group(RequestContext& ctx);
Reply delete_group(RequestContext& ctx);
Reply set_group_permissions(RequestContext& ctx);
Reply add_user_to_group(RequestContext& ctx);
Reply remove_user_from_group(RequestContext& ctx);

}  // namespace brevanto::api
