/*
 * Builds the route table of the relations group: the path, guard, handler and described request
 * and replies of each operation. The work itself is done by the handlers, which the table only
 * names. Reads and the register lookup ask for membership alone, while the three writes ask for a
 * key and may answer with a pending approval in place of their usual result.
 */
#include "api/routes/relations/routes.h"

#include "api/routes/relations/handlers.h"
#include "api/routes/relations/queries.h"
#include "approvals/wire.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "relations/kvk/wire.h"

namespace brevanto::api {

// Reading and deleting name the relation in the query string; creating and updating carry it whole
// in the body. That body can name its own company, so the handlers check "relations.manage" again
// for the company they settle on. A held write returns before the store is changed, which is why
// each write describes two answers.
RouteGroup relations_routes() {
  using namespace relation_handlers;
  using RelationIdQuery = json::IdCompanyQuery<json::OptText>;
  RouteGroup group;
  group
      .get("/", kMember, list_relations_handler,
           operation("listRelations", "List a page of the company's relations, searched and sorted")
               .reads<RelationListQuery>()
               .answers<core::PaginatedResult<core::Relation>>())
      .post("/", needs("relations.manage"), create_relation_handler,
            operation("createRelation", "Add a relation with its bank accounts, unless an approval rule holds it")
                .reads<core::Relation>()
                .answers<json::Created, approvals::PendingApproval>()
                .refuses(409, "the company has a relation of that id, or a bank account is given twice "
                              "(error.already_exists)"))
      .get("/get", kMember, get_relation_handler,
           operation("getRelation", "Read one relation with its bank accounts")
               .reads<RelationIdQuery>()
               .answers<core::Relation>())
      .put("/update", needs("relations.manage"), update_relation_handler,
           operation("updateRelation", "Rewrite a relation and its bank accounts, unless an approval rule holds it")
               .reads<core::Relation>()
               .answers<json::StatusReply<"updated">, approvals::PendingApproval>()
               .refuses(409, "a bank account is given twice (error.already_exists)"))
      .del("/delete", needs("relations.manage"), delete_relation_handler,
           operation("deleteRelation", "Delete a relation that no booking line names, unless an approval rule holds it")
               .reads<RelationIdQuery>()
               .answers<json::StatusReply<"deleted">, approvals::PendingApproval>())
      .get("/lookup-kvk", kMember, lookup_kvk_handler,
           operation("lookupKvkNumber", "Look a number up in the chamber-of-commerce register")
               .reads<KvkLookupQuery>()
               .answers<kvk::KvkAnswer>());
  return group;
}

}  // namespace brevanto::api
