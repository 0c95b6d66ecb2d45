/*
 * Builds the table that joins the groups paths to their handlers, each with an access rule and a
 * description of what it reads, answers and refuses. The handlers themselves live in the group's
 * other sources. For one group's details and for the changes, the rule here is followed by a
 * second check of "admin.groups" inside the handler, in the company the handler has worked out.
 */
#include "api/routes/groups/routes.h"

#include "access/wire.h"
#include "api/routes/groups/handlers.h"
#include "api/routes/groups/records.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {

// The table is built afresh on each call and handed over by value, so the caller owns it.
RouteGroup groups_routes() {
  RouteGroup group;
  // The changing routes declare CompanyQuery beside their body because read_change reads both: the
  // body's company wins, then the query's. A handler that changes which records it reads or
  // answers needs its entry changed with it. The my-permissions route names two answers, since its
  // handler sends SingleUserPermissions in single-user mode and UserPermissions otherwise.
  group
      .get("/list", kMember, list_groups,
           operation("listGroups", "List the company's user groups, system groups first")
               .reads<json::CompanyQuery>()
               .answers<access::GroupList>())
      .get("/get", needs("admin.groups"), get_group,
           operation("getGroup", "One group with its permission keys and members")
               .reads<json::IdCompanyQuery<std::string>>()
               .answers<access::GroupDetail>())
      .post("/create", needs("admin.groups"), create_group,
            operation("createGroup", "Make a user group with its permission keys")
                .reads<json::CompanyQuery, access::GroupCreatePayload>()
                .answers<json::IdCreated>()
                .refuses(409, "a group of that name exists, or a key given twice (error.already_exists)"))
      .post("/update", needs("admin.groups"), update_group,
            operation("updateGroup", "Change a group's name or description")
                .reads<json::CompanyQuery, access::GroupUpdatePayload>()
                .answers<json::StatusReply<"updated">>()
                .refuses(409, "a group of that name exists (error.already_exists)"))
      .post("/delete", needs("admin.groups"), delete_group,
            operation("deleteGroup", "Delete a group that is not a system group")
                .reads<json::CompanyQuery, json::IdPayload>()
                .answers<json::StatusReply<"deleted">>()
                .refuses(404))
      .post("/set-permissions", needs("admin.groups"), set_group_permissions,
            operation("setGroupPermissions", "Replace a group's permission keys")
                .reads<json::CompanyQuery, SetPermissionsPayload>()
                .answers<access::GroupPermissionsSet>()
                .refuses(409, "a key given twice (error.already_exists)"))
      .post("/add-user", needs("admin.groups"), add_user_to_group,
            operation("addUserToGroup", "Make a user a member of a group")
                .reads<json::CompanyQuery, UserGroupPayload>()
                .answers<json::StatusReply<"added">>())
      .post("/remove-user", needs("admin.groups"), remove_user_from_group,
            operation("removeUserFromGroup", "End a user's membership of a group")
                .reads<json::CompanyQuery, UserGroupPayload>()
                .answers<json::StatusReply<"removed">>())
      .get("/permissions", kAnyUser, list_permissions,
           operation("listPermissions", "The permission catalogue: every key with its area and description")
               .answers<access::PermissionList>())
      .get("/my-permissions", kAnyUser, my_permissions,
           operation("getMyPermissions", "The caller's own permission keys in the company")
               .reads<json::CompanyQuery>()
               .answers<access::SingleUserPermissions, access::UserPermissions>());
  return group;
}

}  // namespace brevanto::api
