#include "api/routes/relations/routes.h"

#include "api/routes/relations/handlers.h"

namespace brevanto::api {

RouteGroup relations_routes() {
  using namespace relation_handlers;
  RouteGroup group;
  group.get("/", list_relations_handler)
      .post("/", create_relation_handler)
      .get("/get", get_relation_handler)
      .put("/update", update_relation_handler)
      .del("/delete", delete_relation_handler)
      .get("/lookup-kvk", lookup_kvk_handler);
  return group;
}

}  // namespace brevanto::api
