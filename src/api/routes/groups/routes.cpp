#include "api/routes/groups/routes.h"

#include "access/wire.h"
#include "api/routes/groups/handlers.h"
#include "api/routes/groups/records.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {

RouteGroup groups_routes() {
  RouteGroup group;
  group.get("/list", kMember, list_groups, reads<json::CompanyQuery>())
      .get("/get", needs("admin.groups"), get_group, reads<json::IdCompanyQuery<std::string>>())
      .post("/create", needs("admin.groups"), create_group, reads<json::CompanyQuery, access::GroupCreatePayload>()
              .refuses(409))
      .post("/update", needs("admin.groups"), update_group, reads<json::CompanyQuery, access::GroupUpdatePayload>()
              .refuses(409))
      .post("/delete", needs("admin.groups"), delete_group, reads<json::CompanyQuery, json::IdPayload>().refuses(404))
      .post("/set-permissions", needs("admin.groups"), set_group_permissions, reads<json::CompanyQuery, SetPermissionsPayload>()
              .refuses(409))
      .post("/add-user", needs("admin.groups"), add_user_to_group, reads<json::CompanyQuery, UserGroupPayload>())
      .post("/remove-user", needs("admin.groups"), remove_user_from_group, reads<json::CompanyQuery, UserGroupPayload>())
      .get("/permissions", kAnyUser, list_permissions)
      .get("/my-permissions", kAnyUser, my_permissions, reads<json::CompanyQuery>());
  return group;
}

}  // namespace brevanto::api
