/*
 * Sends requests to the groups API and checks both the reply and the rows it leaves in the
 * database. The fixture stores two users with different rights, starts the server and logs them
 * in; the tests then act through the session headers this gives. Changes go through one helper
 * that posts to a named route, while direct SQL reads confirm what was stored, dropped or rolled
 * back. A second fixture reuses the same users in single-user mode.
 */
#include <gtest/gtest.h>

#include <thread>

#include "auth_routes_stack.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

// The groups API over the whole stack: "admin" is in the system Admin group of "default" (so
// holds "admin.groups" there), "clerk" in its Boekhouder group (which lacks the key).
class Groups : public AuthRoutes {
 protected:
  // Users and memberships are stored here and the server is started in SetUp, so GroupsSingleUser
  // can start it in its own mode with the same users.
  Groups() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    add_user("clerk", "secret-2");
    join("clerk", "default", "Boekhouder");
  }
  void SetUp() override {
    // The server has to run before the logins, which are requests to it.
    start();
    admin = with_session(login("admin", "secret-1"));
    clerk = with_session(login("clerk", "secret-2"));
  }
  // The query is appended as it stands, so it must bring its own question mark. With no company in
  // the body or the query, the change lands in "default".
  HttpResponse change(const std::string& route, const Json& body, const HeaderList& as, const std::string& query = "") {
    return post("/api/v1/groups/" + route + query, body, as);
  }
  std::string create(const Json& body) {
    auto reply = change("create", body, admin);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller may get an empty id.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }
  // Returns the stored keys as one comma-separated text, sorted first so it can be compared
  // directly. group_concat gives NULL over no rows, which COALESCE turns into an empty text. The
  // group itself is not looked up, so this also works for an id that has no group.
  std::string keys_of(const std::string& company, const std::string& group) const {
    return text(
               "SELECT COALESCE(group_concat(permission_key, ','), '') FROM (SELECT permission_key FROM "
               "group_permissions WHERE company_id = '" +
               company + "' AND group_id = '" + group + "' ORDER BY permission_key)")
        .value_or("");
  }
  // Throws when the company has no group of that name, so a wrong name ends the test at once.
  std::string gid(const std::string& company, const std::string& name) const {
    return group_id(db.storage, company, name);
  }
  // Headers that carry each user's session. One test reads admin[0].second as the bare session id,
  // so that header has to stay first.
  HeaderList admin;
  HeaderList clerk;
};

TEST_F(Groups, ListShowsSystemGroupsFirstThenOwnGroupsInByteOrder) {
  // "alpha" is created before "Zeta" on purpose: neither order of creation nor alphabetical order
  // without regard to case would give the expected list. In byte order "Z" (0x5A) comes before "a"
  // (0x61).
  create({{"name", "alpha"}});
  const std::string zeta = create({{"name", "Zeta"}, {"description", "Z"}, {"permissions", {"report.view"}}});
  join("clerk", "default", "Zeta");
  auto reply = client().get("/api/v1/groups/list", clerk);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json items = body_of(reply)["items"];
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Admin", "Api", "Boekhouder", "Klant", "Readonly", "Zeta", "alpha"}));
  // The time of creation cannot be known beforehand, so it is read from the row and the whole item
  // can be compared as text, including the order of its fields.
  const std::string created_at = *text("SELECT created_at FROM groups WHERE id = '" + zeta + "'");
  EXPECT_EQ(items[5].dump(), Json({{"id", zeta},
                                   {"name", "Zeta"},
                                   {"description", "Z"},
                                   {"is_system", false},
                                   {"created_at", created_at},
                                   {"member_count", 1},
                                   {"permission_count", 1}})
                                 .dump());
  // The first item is the Admin group: its one member is "admin", and its 27 keys equal the size
  // of the catalogue.
  EXPECT_EQ(items[0]["member_count"], 1);
  EXPECT_EQ(items[0]["permission_count"], 27);
  EXPECT_EQ(items[0]["is_system"], true);
  // Listing does not need "admin.groups": the clerk could do it above, and admin has no group in
  // "acme" yet still sees its five system groups.
  EXPECT_EQ(body_of(client().get("/api/v1/groups/list?company_id=acme", admin))["items"].size(), 5u);
  EXPECT_EQ(client().get("/api/v1/groups/list?company_id=system", admin).body, R"({"items":[]})");
}

TEST_F(Groups, GetShowsKeysAndMembersToHoldersOfAdminGroups) {
  const std::string id = create({{"name", "Team"}, {"permissions", {"report.view", "booking.create"}}});
  add_user("zoe", "pw");
  {
    auto conn = db.storage.acquire();
    // "Aad" sorts before "Name of clerk" while "zoe" sorts after "clerk", so the member order
    // expected below can come from the display name but not from the username, the id or the order
    // of adding.
    storage::execute(*conn, "UPDATE users SET display_name = 'Aad' WHERE id = 'u-zoe'");
  }
  for (const char* user : {"u-clerk", "u-zoe", "u-ghost"}) {
    EXPECT_EQ(change("add-user", {{"group_id", id}, {"user_id", user}}, admin).body, R"({"status":"added"})");
  }
  auto reply = client().get("/api/v1/groups/get?id=" + id, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json detail = body_of(reply);
  // The keys are compared sorted and then taken out, so their order in the reply does not matter
  // while the rest is compared as exact text.
  std::vector<std::string> keys = detail["permissions"];
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"booking.create", "report.view"}));
  detail.erase("permissions");
  // The time of creation is copied from the reply itself, so its value is not tested here.
  EXPECT_EQ(detail.dump(), Json({{"id", id},
                                 {"name", "Team"},
                                 {"description", ""},
                                 {"is_system", false},
                                 {"created_at", detail["created_at"]},
                                 {"members",
                                  {{{"id", "u-zoe"}, {"username", "zoe"}, {"display_name", "Aad"}},
                                   {{"id", "u-clerk"}, {"username", "clerk"}, {"display_name", "Name of clerk"}}}}})
                               .dump());
  // The membership of a user that does not exist counts but is not listed.
  EXPECT_EQ(body_of(client().get("/api/v1/groups/list", admin))["items"][5]["member_count"], 3);

  EXPECT_EQ(error_of(client().get("/api/v1/groups/get?id=grp_nope", admin)),
            "error.not_found / Group 'grp_nope' not found");
  EXPECT_EQ(client().get("/api/v1/groups/get?id=" + id + "&company_id=acme", admin).status, 400);  // no key in acme
  EXPECT_EQ(error_of(client().get("/api/v1/groups/get?id=" + id, clerk)),
            "error.permission_denied / error.permission_denied");
  // A missing id is answered with plain text instead of the usual error object, so the start of
  // the body is compared.
  auto no_id = client().get("/api/v1/groups/get", admin);
  EXPECT_EQ(no_id.status, 400);
  EXPECT_TRUE(no_id.body.starts_with("Failed to deserialize query string: ")) << no_id.body;
}

TEST_F(Groups, TheCatalogueAndTheCallersOwnKeys) {
  // The clerk lacks "admin.groups" and may still read the catalogue. It keeps an order of its own,
  // from "booking.create" to "client.tag_private", whereas a caller's own keys below come sorted
  // and start with "admin.audit".
  const Json items = body_of(client().get("/api/v1/groups/permissions", clerk))["items"];
  ASSERT_EQ(items.size(), 27u);
  EXPECT_EQ(items[0].dump(),
            R"({"key":"booking.create","namespace":"booking","description":"Nieuwe boekingen maken"})");
  EXPECT_EQ(items[26]["key"], "client.tag_private");

  const Json mine = body_of(client().get("/api/v1/groups/my-permissions", clerk));
  EXPECT_EQ(mine["user_id"], "u-clerk");
  std::vector<std::string> keys = mine["permissions"];
  EXPECT_EQ(keys.size(), 21u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "admin.audit");
  // Keys are counted per company: admin belongs to no group in "acme", so the list is empty
  // although the user is known.
  EXPECT_EQ(client().get("/api/v1/groups/my-permissions?company_id=acme", admin).body,
            R"({"permissions":[],"user_id":"u-admin"})");

  const std::string key = "clerk-program-key-0123456789";
  add_api_key(db.storage, "k1", key, "u-clerk", "default");
  // The key belongs to the clerk, yet the reply names no user and no permissions: this route knows
  // a caller by session, not by API key.
  EXPECT_EQ(client().get("/api/v1/groups/my-permissions", with_key(key)).body, R"({"permissions":[],"user_id":""})");
  EXPECT_EQ(client().get("/api/v1/groups/my-permissions?company_id=default&company_id=default", clerk).status, 400);
}

TEST_F(Groups, CreateTrimsTheNameAndKeepsOnlyCatalogueKeys) {
  // Of the three keys one is stored: "Admin.groups" differs in case and "booking" is just a
  // namespace. The others are dropped without an error.
  const std::string id = create({{"name", "  Inkoop  "}, {"permissions", {"admin.groups", "Admin.groups", "booking"}}});
  // "grp_" and 32 more characters make 36.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_TRUE(id.starts_with("grp_"));
  EXPECT_EQ(text("SELECT name || '|' || description || '|' || is_system FROM groups WHERE id = '" + id + "'"),
            "Inkoop||0");
  EXPECT_EQ(keys_of("default", id), "admin.groups");

  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;
  };
  // The blank name includes a no-break space, which trimming has to remove too. "Inkoop" clashes
  // with the name stored above after its spaces were trimmed. An explicit null for the permissions
  // is refused, though leaving them out is allowed. An empty error text means that just the status
  // is checked.
  const Case cases[] = {
      {"blank name", {{"name", " \u00a0 "}}, 400, "error.group.name_required / error.group.name_required"},
      {"name taken", {{"name", "Inkoop"}}, 409, "error.already_exists / Record already exists"},
      {"system name", {{"name", "Admin"}}, 409, "error.already_exists / Record already exists"},
      {"repeated key",
       {{"name", "Dubbel"}, {"permissions", {"report.view", "report.view"}}},
       409,
       "error.already_exists / Record already exists"},
      {"null permissions", {{"name", "Leeg"}, {"permissions", nullptr}}, 422, ""},
      {"no name", {{"description", "x"}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto reply = change("create", c.body, admin);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.name;
    }
  }
  // Five system groups and "Inkoop" make six. "Dubbel" is not among them, so the failure on its
  // repeated key also undid the group row, and the next check finds no keys left without a group.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id = 'default'"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE company_id = 'default' AND group_id NOT IN "
                  "(SELECT id FROM groups)"),
            0);
}

TEST_F(Groups, TheBodysCompanyWinsAndIsTheOneChecked) {
  // admin holds "admin.groups" in "default" only.
  EXPECT_EQ(error_of(change("create", {{"company_id", "acme"}, {"name", "X"}}, admin)),
            "error.permission_denied / error.permission_denied");
  EXPECT_EQ(change("create", {{"company_id", "default"}, {"name", "X"}}, admin, "?company_id=default").status, 200);
  // The new membership counts at once for the session that is already open. The next request names
  // no company in its body, so the one in the query is used.
  join("admin", "acme", "Admin");
  EXPECT_EQ(change("create", {{"name", "Y"}}, admin, "?company_id=acme").status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE name = 'Y' AND company_id = 'acme'"), 1);

  // Callers without the key, or known by an API key only, change nothing.
  const std::string key = "admin-program-key-0123456789";
  add_api_key(db.storage, "k1", key, "u-admin", "default");
  for (const char* route : {"create", "update", "delete", "set-permissions", "add-user", "remove-user"}) {
    // One body holds the fields of all six routes. No group "grp_x" exists, yet the replies speak
    // of permission or identity, so the caller is checked before the group is looked up.
    const Json body = {
        {"id", "grp_x"}, {"name", "Z"}, {"group_id", "grp_x"}, {"user_id", "u-clerk"}, {"permissions", Json::array()}};
    EXPECT_EQ(error_of(change(route, body, clerk)), "error.permission_denied / error.permission_denied") << route;
    // The key belongs to admin, who does hold "admin.groups", but changes need a session.
    EXPECT_EQ(error_of(change(route, body, with_key(key))), "error.unauthorized / error.unauthorized") << route;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE name = 'Z'"), 0);
  // A malformed query string is refused before the body is read.
  auto both = client().send("POST", "/api/v1/groups/create?company_id=default&company_id=default",
                            {{"Content-Type", "application/json"}, {"X-Session-Id", admin[0].second}}, "{");
  EXPECT_TRUE(both.body.starts_with("Failed to deserialize query string: ")) << both.body;
}

TEST_F(Groups, UpdateAndDeleteProtectOnlyTheSystemFlag) {
  const std::string id = create({{"name", "Team"}, {"description", "d"}, {"permissions", {"report.view"}}});
  join("clerk", "default", "Team");
  // A field that is left out keeps its value, and so does one sent as null: "Team|d" becomes
  // "Ploeg|d" here. An empty description is a real value and clears it, giving "Ploeg|" below.
  EXPECT_EQ(change("update", {{"id", id}, {"name", "Ploeg"}}, admin).body, R"({"status":"updated"})");
  EXPECT_EQ(text("SELECT name || '|' || description FROM groups WHERE id = '" + id + "'"), "Ploeg|d");
  EXPECT_EQ(change("update", {{"id", id}, {"description", ""}, {"name", nullptr}}, admin).status, 200);
  EXPECT_EQ(text("SELECT name || '|' || description FROM groups WHERE id = '" + id + "'"), "Ploeg|");
  // Updating an unknown id changes no row and still reports success, unlike deleting one, which
  // answers not found.
  EXPECT_EQ(change("update", {{"id", "grp_nope"}, {"name", "N"}}, admin).body, R"({"status":"updated"})");
  EXPECT_EQ(change("update", {{"id", id}, {"name", "Klant"}}, admin).status, 409);

  // A renamed system group stays undeletable.
  const std::string readonly = gid("default", "Readonly");
  EXPECT_EQ(change("update", {{"id", readonly}, {"name", "Kijkers"}}, admin).status, 200);
  EXPECT_EQ(error_of(change("delete", {{"id", readonly}}, admin)),
            "error.group.system_protected / error.group.system_protected");
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE id = '" + readonly + "' AND is_system = 1"), 1);
  EXPECT_EQ(error_of(change("delete", {{"id", "grp_nope"}}, admin)), "error.not_found / Group 'grp_nope' not found");

  EXPECT_EQ(change("delete", {{"id", id}}, admin).body, R"({"status":"deleted"})");
  // The group had one key and one member, so each of the three tables had a row to lose. Counts
  // cannot be negative, so a sum of 0 means that each is empty for this group.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM groups WHERE id = '" + id +
                  "') + (SELECT COUNT(*) FROM "
                  "group_permissions WHERE group_id = '" +
                  id +
                  "') + (SELECT COUNT(*) FROM user_groups WHERE "
                  "group_id = '" +
                  id + "')"),
            0);
}

TEST_F(Groups, KeysAndMembersAreReplacedAsGiven) {
  const std::string id = create({{"name", "Team"}, {"permissions", {"report.view"}}});
  auto set = [&](const std::string& group, const Json& keys) {
    return change("set-permissions", {{"group_id", group}, {"permissions", keys}}, admin);
  };
  // The count is the number of keys sent, 3, not the number stored, 2: "nope" is not in the
  // catalogue and is dropped.
  EXPECT_EQ(set(id, {"booking.create", "nope", "client.view"}).body, R"({"status":"updated","count":3})");
  EXPECT_EQ(keys_of("default", id), "booking.create,client.view");
  EXPECT_EQ(set(id, {"report.view", "report.view"}).status, 409);
  EXPECT_EQ(keys_of("default", id), "booking.create,client.view");  // rolled back
  // An empty list is a valid request and takes every key away.
  EXPECT_EQ(set(id, Json::array()).body, R"({"status":"updated","count":0})");
  EXPECT_EQ(keys_of("default", id), "");
  // The group is not checked for existence, so keys can be stored under an id that has no group.
  EXPECT_EQ(set("grp_ghost", {"report.view"}).status, 200);
  EXPECT_EQ(keys_of("default", "grp_ghost"), "report.view");
  EXPECT_EQ(set(gid("default", "Readonly"), {"report.view"}).status, 200);  // system groups too

  const Json member = {{"group_id", id}, {"user_id", "u-clerk"}};
  EXPECT_EQ(change("add-user", member, admin).body, R"({"status":"added"})");
  // Adding a member twice and removing one twice both succeed, so a client can repeat a request;
  // the count shows that the second add made no second row.
  EXPECT_EQ(change("add-user", member, admin).body, R"({"status":"added"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE group_id = '" + id + "'"), 1);
  EXPECT_EQ(change("remove-user", member, admin).body, R"({"status":"removed"})");
  EXPECT_EQ(change("remove-user", member, admin).body, R"({"status":"removed"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE group_id = '" + id + "'"), 0);
}

// In single-user mode every key passes; a company that does not exist is then refused by the
// database wherever a row would be written.
class GroupsSingleUser : public Groups {
 protected:
  // Just the clerk logs in, so the admin headers stay empty in these tests. The clerk lacks
  // "admin.groups" otherwise, which shows that it is the mode that lets the requests pass.
  void SetUp() override {
    start(true);
    clerk = with_session(login("clerk", "secret-2"));
  }
};

TEST_F(GroupsSingleUser, EveryKeyPassesAndUnknownCompaniesStoreNothing) {
  const Json mine = body_of(client().get("/api/v1/groups/my-permissions", clerk));
  // The two fields are the permissions and the single-user flag; no user is named. The permissions
  // come in catalogue order here, not sorted as in the normal mode.
  EXPECT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine["single_user"], true);
  ASSERT_EQ(mine["permissions"].size(), 27u);
  EXPECT_EQ(mine["permissions"][0], "booking.create");
  EXPECT_EQ(mine["permissions"][26], "client.tag_private");
  // The Groups tests see this same request by the clerk refused.
  EXPECT_EQ(client().get("/api/v1/groups/get?id=" + gid("default", "Api"), clerk).status, 200);

  struct Case {
    const char* route;
    Json body;
    int status;
    std::string key;
  };
  // The first three would insert a row and fail on the unknown company. Update and remove-user
  // match no rows and report success, while delete looks for the group and does not find it.
  const Case cases[] = {
      {"create", {{"name", "N"}}, 400, "error.invalid_company_id"},
      {"add-user", {{"group_id", "g"}, {"user_id", "u-clerk"}}, 400, "error.invalid_company_id"},
      {"set-permissions", {{"group_id", "g"}, {"permissions", {"report.view"}}}, 400, "error.invalid_company_id"},
      {"update", {{"id", "g"}, {"name", "N"}}, 200, ""},
      {"remove-user", {{"group_id", "g"}, {"user_id", "u-clerk"}}, 200, ""},
      {"delete", {{"id", "g"}}, 404, "error.not_found"},
  };
  for (const auto& c : cases) {
    // The table is const, so the company is added to a copy.
    Json body = c.body;
    body["company_id"] = "nowhere";
    auto reply = change(c.route, body, clerk);
    EXPECT_EQ(reply.status, c.status) << c.route << ": " << reply.body;
    if (!c.key.empty()) {
      EXPECT_EQ(body_of(reply)["error_key"], c.key) << c.route;
    }
  }
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM groups WHERE company_id = 'nowhere') + (SELECT COUNT(*) FROM "
                  "group_permissions WHERE company_id = 'nowhere') + (SELECT COUNT(*) FROM user_groups WHERE "
                  "company_id = 'nowhere')"),
            0);
}

TEST_F(Groups, AGroupMerelyNamedAdminGrantsNothing) {
  // Taken before the rename, since the name is about to pass to another group.
  const std::string old_admin = gid("beta", "Admin");
  join("admin", "beta", "Admin");
  // The rename has to come before the create: while the system group still holds the name "Admin",
  // a second one would be refused with 409.
  EXPECT_EQ(change("update", {{"company_id", "beta"}, {"id", old_admin}, {"name", "Beheer"}}, admin).status, 200);
  const std::string fake = body_of(change("create", {{"company_id", "beta"}, {"name", "Admin"}}, admin))["id"];
  ASSERT_FALSE(fake.empty());
  EXPECT_EQ(change("add-user", {{"company_id", "beta"}, {"group_id", fake}, {"user_id", "u-clerk"}}, admin).status,
            200);
  // The clerk, now in a group named "Admin", still may not use a company he has no link to.
  EXPECT_EQ(post("/api/v1/probe?company_id=acme", Json::object(), clerk).status, 403);
}

TEST_F(Groups, TheLastAdministratorStaysInTheSystemAdminGroup) {
  const Json membership{{"group_id", gid("default", "Admin")}, {"user_id", user_id("admin")}};
  // Admin is the sole member of this group, so removing him is refused even though he holds the
  // key for it, and the count below shows that his membership is still there.
  EXPECT_EQ(error_of(change("remove-user", membership, admin)), "error.auth.last_admin_demote / error.auth.last_admin_demote");
  EXPECT_EQ(text("SELECT COUNT(*) FROM user_groups WHERE user_id = 'u-admin'"), "1");
  // With a second administrator the removal goes through.
  join("clerk", "default", "Admin");
  // The same request as before now succeeds, since the clerk has joined the group.
  EXPECT_EQ(change("remove-user", membership, admin).body, R"({"status":"removed"})");
}

TEST_F(Groups, EverySuccessfulChangeIsRecordedByTheAuditLayer) {
  const std::string id = create({{"name", "Team"}});
  change("add-user", {{"group_id", id}, {"user_id", "u-clerk"}}, admin, "?company_id=default");
  change("delete", {{"id", "grp_nope"}}, admin);  // refused: no row
  // The audit rows can appear after the reply has been sent, so this waits for both of them, at
  // most 100 times 20 ms, about two seconds. If they do not come, the comparison below fails
  // instead of the test hanging.
  for (int i = 0; i < 100 && count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'groups'") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // For these routes the entity id holds the action from the path, not the id of the group. The
  // inner query sorts by row id so the entries come in the order they were written.
  EXPECT_EQ(text("SELECT group_concat(entity_id || '/' || company_id || '/' || user_id) FROM (SELECT * FROM audit_log "
                 "WHERE entity_type = 'groups' ORDER BY id)"),
            "create/default/u-admin,add-user/default/u-admin");
}

}  // namespace
}  // namespace brevanto::testing
