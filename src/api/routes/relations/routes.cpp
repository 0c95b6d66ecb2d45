#include "api/routes/relations/routes.h"

#include "api/routes/relations/handlers.h"

namespace brevanto::api {

RouteGroup relations_routes() {
  using namespace relation_handlers;
  RouteGroup group;
  group.get("/", kMember, list_relations_handler)
      .post("/", needs("relations.manage"), create_relation_handler)
      .get("/get", kMember, get_relation_handler)
      .put("/update", needs("relations.manage"), update_relation_handler)
      .del("/delete", needs("relations.manage"), delete_relation_handler)
      .get("/lookup-kvk", kMember, lookup_kvk_handler);
  return group;
}

}  // namespace brevanto::api
