#include "api/routes/groups/routes.h"

#include "api/routes/groups/handlers.h"

namespace brevanto::api {

RouteGroup groups_routes() {
  RouteGroup group;
  group.get("/list", list_groups)
      .get("/get", get_group)
      .post("/create", create_group)
      .post("/update", update_group)
      .post("/delete", delete_group)
      .post("/set-permissions", set_group_permissions)
      .post("/add-user", add_user_to_group)
      .post("/remove-user", remove_user_from_group)
      .get("/permissions", list_permissions)
      .get("/my-permissions", my_permissions);
  return group;
}

}  // namespace brevanto::api
