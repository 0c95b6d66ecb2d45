#include "api/routes/relations/routes.h"

#include "api/routes/relations/handlers.h"
#include "api/routes/relations/queries.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"

namespace brevanto::api {

RouteGroup relations_routes() {
  using namespace relation_handlers;
  RouteGroup group;
  group.get("/", kMember, list_relations_handler, reads<RelationListQuery>())
      .post("/", needs("relations.manage"), create_relation_handler, reads<core::Relation>().refuses(409))
      .get("/get", kMember, get_relation_handler, reads<json::IdCompanyQuery<json::OptText>>())
      .put("/update", needs("relations.manage"), update_relation_handler, reads<core::Relation>().refuses(409))
      .del("/delete", needs("relations.manage"), delete_relation_handler, reads<json::IdCompanyQuery<json::OptText>>())
      .get("/lookup-kvk", kMember, lookup_kvk_handler, reads<KvkLookupQuery>());
  return group;
}

}  // namespace brevanto::api
