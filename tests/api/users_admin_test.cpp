/*
 * Tests the routes with which an operator lists, creates, changes, links and deletes user
 * accounts. The fixture fills the database, starts the server and logs the operator in; each test
 * then sends requests through small helpers and compares both the reply and the stored rows, since
 * several routes answer "updated" even when little or nothing was written. Two rules recur: at
 * least one active administrator must remain, also when requests arrive together, and a replaced
 * list is stored whole or not at all. The last tests put the company list under steady rewriting
 * and under a failure of the storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <set>

#include "api/auth.h"
#include "auth_routes_stack.h"
#include "companies/store.h"
#include "fixtures.h"
#include "support/background_writes.h"

namespace brevanto::testing {
namespace {

// User administration: an operator holds "admin.users" through a group of its own (so it is
// no administrator itself); "admin" is in the system Admin group of "default", "boss" in that
// of "acme".
class UserAdmin : public AuthRoutes {
 protected:
  // Four accounts, with ids made of "u-" and the name. The tests rely on that number: a refused
  // creation must leave four, a deletion three.
  UserAdmin() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    add_user("boss", "secret-2");
    join("boss", "acme", "Admin");
    add_user("clerk", "secret-3");
    join("clerk", "default", "Boekhouder");
    add_user("op", "secret-4");
    // The operator's group is written with plain SQL because it isn't one of the groups a company
    // starts with. It isn't marked as a system group, so the operator never counts as an
    // administrator.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO groups (id, company_id, name) VALUES ('grp_beheer', 'default', 'Beheer')");
    storage::execute(*conn, "INSERT INTO group_permissions VALUES ('default', 'grp_beheer', 'admin.users')");
    storage::execute(*conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "VALUES ('default', 'u-op', 'grp_beheer')");
  }
  // The login goes over HTTP, so the server has to be started first. The accounts exist already,
  // because the constructor runs before SetUp.
  void SetUp() override {
    start();
    op = with_session(login("op", "secret-4"));
  }
  // Takes the caller's headers as a parameter, so the same request can be sent by the operator or
  // by someone who has no right to it. The headers are copied, and the shared session stays as it
  // was.
  HttpResponse put(const std::string& target, const Json& body, const HeaderList& as) const {
    HeaderList headers = as;
    headers.emplace_back("Content-Type", "application/json");
    return client().send("PUT", target, headers, body.dump());
  }
  // Sends only "active", so name and e-mail are left alone.
  HttpResponse deactivate(const std::string& user) const {
    return put("/api/v1/auth/users/update", {{"id", user}, {"active", false}}, op);
  }
  // The caller supplies the whole body, since several tests leave out the company or the groups on
  // purpose.
  HttpResponse set_groups(const Json& body) const { return put("/api/v1/auth/users/groups", body, op); }
  // The user's id travels in the query string and there is no body.
  HttpResponse remove(const std::string& user) const {
    return client().send("DELETE", "/api/v1/auth/users/delete?id=" + user, op);
  }
  std::string gid(const std::string& company, const std::string& name) const {
    return group_id(db.storage, company, name);
  }
  // Counts in the database, independently of the routes under test. DISTINCT keeps an
  // administrator of two companies from counting twice. The join uses the company as well as the
  // group id, so a membership that names another company's group doesn't count, and is_system
  // leaves out groups that are merely called "Admin".
  std::int64_t active_admins() const {
    return count(
        "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id "
        "JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
        "WHERE u.active = 1 AND g.name = 'Admin' AND g.is_system = 1");
  }
  // Filled in SetUp; until then there is no session to send.
  HeaderList op;
};

TEST_F(UserAdmin, ListShowsEveryAccountInByteOrderWithItsLinks) {
  // The last argument makes the account inactive; it must be listed all the same.
  add_user("adam", "pw", false);
  // In byte order the capital "Z" sorts before every small letter, so Zed comes before adam. A
  // sort that ignores case would put it last.
  add_user("Zed", "pw");
  // One company link but memberships in two companies: "companies" must list only acme and
  // "groups" both, so the two lists are read independently.
  link_company(db.storage, "u-boss", "acme");
  join("boss", "beta", "Readonly");
  {
    auto conn = db.storage.acquire();
    // The creation time is fixed here, so that the complete entry can be compared.
    storage::execute(*conn,
                     "UPDATE users SET email = 'boss@example.nl', totp_enabled = 1, "
                     "created_at = '2024-01-02 03:04:05' WHERE id = 'u-boss'");
    // A membership whose group does not exist in that company is stored but never listed.
    storage::execute(*conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('beta', 'u-boss', 'nope')");
  }
  auto reply = client().get("/api/v1/auth/users", op);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json items = body_of(reply)["items"];
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item["username"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "adam", "admin", "boss", "clerk", "op"}));

  // Both sides are compared as text, which also fixes the order of the members and of the groups.
  EXPECT_EQ(items[3].dump(), Json({{"id", "u-boss"},
                                   {"username", "boss"},
                                   {"display_name", "Name of boss"},
                                   {"active", true},
                                   {"created_at", "2024-01-02 03:04:05"},
                                   {"email", "boss@example.nl"},
                                   {"totp_enabled", true},
                                   {"companies", {"acme"}},
                                   {"groups",
                                    {{{"id", gid("acme", "Admin")}, {"name", "Admin"}, {"company_id", "acme"}},
                                     {{"id", gid("beta", "Readonly")}, {"name", "Readonly"}, {"company_id", "beta"}}}}})
                                 .dump());
  EXPECT_EQ(items[1]["active"], false);
  // An account without an e-mail address gives null, while missing links give empty lists and not
  // null.
  EXPECT_EQ(items[1]["email"], nullptr);
  EXPECT_EQ(items[1]["companies"], Json::array());
  EXPECT_EQ(items[1]["groups"], Json::array());
}

TEST_F(UserAdmin, CreationStoresTheAccountWithItsLinksAndOneAuditRow) {
  const std::string boekhouder = gid("acme", "Boekhouder");
  // A group id that a company lacks (a company that does not exist lacks them all) is refused.
  for (const auto& [companies, groups] : std::vector<std::pair<Json, Json>>{
           {{"acme", "nowhere"}, {boekhouder}}, {{"acme"}, {boekhouder, "grp_elsewhere"}}, {{"b"}, {""}},
           {nullptr, {boekhouder}}}) {
    // Each group has to exist in each company named. acme knows "Boekhouder" but "nowhere"
    // doesn't; the second case mixes a known with an unknown id; the third has an empty id. With
    // null for the companies the default company applies, and it doesn't know acme's id.
    const HttpResponse refused = post("/api/v1/auth/users",
                                      {{"username", "nieuw"},
                                       {"password", "geheim-1"},
                                       {"display_name", "Nieuwe Collega"},
                                       {"companies", companies},
                                       {"groups", groups}},
                                      op);
    EXPECT_EQ(refused.status, 400) << companies.dump() << " " << groups.dump();
    EXPECT_EQ(body_of(refused).value("error_key", ""), "error.user.unknown_group") << refused.body;
  }
  // Refused as a whole: the account isn't left behind without its groups.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'nieuw'"), 0);

  // Company and group are both given twice; the counts below must still be one, so duplicates in a
  // request are no error.
  auto reply = post("/api/v1/auth/users",
                    {{"username", "nieuw"},
                     {"password", "geheim-1"},
                     {"display_name", "Nieuwe Collega"},
                     {"companies", {"acme", "acme"}},
                     {"groups", {boekhouder, boekhouder}}},
                    op);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The id is made by the server, so the further checks are built around the one in the reply.
  const std::string id = body_of(reply)["id"];
  EXPECT_EQ(reply.body, R"({"status":"created","id":")" + id + R"("})");
  ASSERT_EQ(id.size(), 36u);

  EXPECT_EQ(text("SELECT group_concat(company_id) FROM user_companies WHERE user_id = '" + id + "'"), "acme");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = '" + id + "' AND company_id = 'acme'"), 1);
  // The nulls are turned into words because in SQL a single null makes the whole concatenation
  // null. The role reads the same as the name of the group given.
  EXPECT_EQ(text("SELECT role || '|' || active || '|' || locale || '|' || totp_enabled || '|' || "
                 "COALESCE(email, 'null') FROM users WHERE id = '" +
                 id + "'"),
            "Boekhouder|1|nl-NL|0|null");
  // The start of the stored text names the method and its cost: Argon2id with 19456 KiB of memory,
  // two passes and one lane. The salt and hash that follow differ each time, so they aren't
  // compared.
  EXPECT_TRUE(
      text("SELECT password_hash FROM users WHERE id = '" + id + "'")->starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  // A query for this entity that would find two rows is not told apart here; what is fixed is the
  // content: booked under "system", with the new username as detail and no user id, though the
  // operator sent the request.
  EXPECT_EQ(text("SELECT company_id || '|' || action || '|' || entity_type || '|' || details || '|' || "
                 "COALESCE(user_id, 'null') FROM audit_log WHERE entity_id = '" +
                 id + "'"),
            "system|create|user|nieuw|null");
  // Logging in shows that the stored hash really belongs to the password given.
  EXPECT_NO_THROW(login("nieuw", "geheim-1"));

  // Without companies the account joins "default"; an empty list gives no link at all.
  auto plain = post("/api/v1/auth/users",
                    {{"username", "p"},
                     {"password", ""},
                     {"display_name", ""},
                     {"companies", nullptr},
                     {"groups", {gid("default", "Readonly")}}},
                    op);
  // Neither the empty password nor the empty display name is refused by this route.
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(text("SELECT company_id || '/' || group_id FROM user_groups WHERE user_id = '" +
                 body_of(plain)["id"].get<std::string>() + "'"),
            "default/" + gid("default", "Readonly"));
  auto bare = post(
      "/api/v1/auth/users",
      {{"username", "q"}, {"password", "x"}, {"display_name", "Q"}, {"companies", Json::array()}, {"groups", {"g"}}},
      op);
  // The group "g" is not held against this request: with no companies in the list there is none in
  // which it would have to exist.
  ASSERT_EQ(bare.status, 200);
  const std::string bare_id = body_of(bare)["id"];
  // Neither count can be negative, so a sum of zero means that both tables have no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE user_id = '" + bare_id + "'") +
                count("SELECT COUNT(*) FROM user_groups WHERE user_id = '" + bare_id + "'"),
            0);
}

TEST_F(UserAdmin, CreationLeavesOutTheRoleWhereTheTableNoLongerHasIt) {
  {
    // The block gives the connection back before the request is sent, so the server works with the
    // changed table.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "ALTER TABLE users DROP COLUMN role");
  }
  // Names no companies, so the group is one of the default company. A creation that still wrote
  // the role would fail on the missing column.
  auto reply = post("/api/v1/auth/users",
                    {{"username", "n"}, {"password", "p"}, {"display_name", "N"}, {"groups", {gid("default", "Readonly")}}},
                    op);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'n'"), 1);
}

TEST_F(UserAdmin, CreationRefusalsWriteNothing) {
  // The cases are made from this one body by removing or changing a single member, so each refusal
  // has one cause to look for.
  const Json base = {{"username", "n"}, {"password", "p"}, {"display_name", "N"}, {"groups", {"g"}}};
  // Works on a copy; otherwise each case would inherit the changes of the ones before it.
  auto without = [&](const char* member) {
    Json body = base;
    body.erase(member);
    return body;
  };
  auto with = [&](const char* member, Json value) {
    Json body = base;
    body[member] = std::move(value);
    return body;
  };
  const HeaderList clerk = with_session(login("clerk", "secret-3"));
  const std::string key = "key-of-the-operator-0123456789";
  // The key belongs to the operator, who may manage users when logged in. The refusal is therefore
  // about the key and not about missing rights.
  add_api_key(db.storage, "k1", key, "u-op", "default");
  struct Case {
    const char* name;
    Json body;
    HeaderList as;
    int status;
    // The error key and the message joined by " / ", as error_of() gives them. Empty means that no
    // such pair is compared, which is so for the bodies that can't be read.
    std::string error;
  };
  // A missing list and an empty list are treated alike, with 400 and the same key. A null is a
  // different matter: it doesn't fit the expected type and is refused with 422 before the rule
  // about groups is reached.
  const Case cases[] = {
      {"no groups", without("groups"), op, 400, "error.user.groups_required / error.user.groups_required"},
      {"empty groups", with("groups", Json::array()), op, 400,
       "error.user.groups_required / error.user.groups_required"},
      {"null groups", with("groups", nullptr), op, 422, ""},
      {"no username", without("username"), op, 422, ""},
      {"username taken", with("username", "clerk"), op, 409, "error.already_exists / Record already exists"},
      {"not an administrator", base, clerk, 403, "error.access_denied / error.access_denied.admin_only"},
      {"API key", base, with_key(key), 401, "error.auth.invalid_session / error.auth.invalid_session"},
  };
  for (const auto& c : cases) {
    auto reply = post("/api/v1/auth/users", c.body, c.as);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.name;
    }
    // These replies are plain text, so only the fixed beginning is compared and not the details
    // after it.
    if (c.status == 422) {
      EXPECT_TRUE(reply.body.starts_with("Failed to deserialize the JSON body into the target type: ")) << c.name;
    }
  }
  // The four accounts of the fixture. Counting all of them also catches one that was stored under
  // a different name.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'create'"), 0);
}

TEST_F(UserAdmin, UpdateChangesOnlyTheGivenMembers) {
  // An empty e-mail is a value and is stored as such. Had it become null, the concatenation below
  // would be null instead of "Klerk||1".
  auto reply = put("/api/v1/auth/users/update", {{"id", "u-clerk"}, {"display_name", "Klerk"}, {"email", ""}}, op);
  EXPECT_EQ(reply.body, R"({"status":"updated"})");
  EXPECT_EQ(text("SELECT display_name || '|' || email || '|' || active FROM users WHERE id = 'u-clerk'"), "Klerk||1");
  // Null counts as "not given" here: the name stays Klerk while the e-mail in the same request
  // changes.
  put("/api/v1/auth/users/update", {{"id", "u-clerk"}, {"display_name", nullptr}, {"email", "k@example.nl"}}, op);
  EXPECT_EQ(text("SELECT display_name || '|' || email FROM users WHERE id = 'u-clerk'"), "Klerk|k@example.nl");
  // An unknown id is no error for this route, so the reply alone doesn't prove a change; the count
  // below shows that no account was made either.
  EXPECT_EQ(put("/api/v1/auth/users/update", {{"id", "u-nobody"}, {"display_name", "X"}}, op).body,
            R"({"status":"updated"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE display_name = 'X'"), 0);

  // A deactivated user's session stops working at once and works again after reactivation.
  const HeaderList clerk = with_session(login("clerk", "secret-3"));
  // The session was opened before the deactivation, so the 401 that follows shows that the
  // account's state is looked at on each request and not only at login.
  EXPECT_EQ(deactivate("u-clerk").status, 200);
  EXPECT_EQ(client().get("/api/v1/auth/me", clerk).status, 401);
  EXPECT_EQ(put("/api/v1/auth/users/update", {{"id", "u-clerk"}, {"active", true}}, op).status, 200);
  EXPECT_EQ(client().get("/api/v1/auth/me", clerk).status, 200);
  // The id is the one member that can't be left out.
  EXPECT_EQ(put("/api/v1/auth/users/update", {{"display_name", "X"}}, op).status, 422);
}

TEST_F(UserAdmin, TheLastActiveAdministratorCannotBeDeactivatedDeletedOrDemoted) {
  // Allowed, because boss is still an active administrator. The operator who sends this doesn't
  // count as one.
  EXPECT_EQ(deactivate("u-admin").status, 200);
  // boss (Admin of "acme" only) is now the last one.
  EXPECT_EQ(error_of(deactivate("u-boss")), "error.auth.last_admin / error.auth.last_admin");
  // Each of the three routes has its own error key, so the caller can tell which action was
  // refused.
  EXPECT_EQ(error_of(remove("u-boss")), "error.auth.last_admin_delete / error.auth.last_admin_delete");
  // Taking away every group and swapping Admin for a lesser one, as the next request does, are
  // refused in the same way: what counts is whether an administrator would be left afterwards.
  EXPECT_EQ(error_of(set_groups({{"user_id", "u-boss"}, {"company_id", "acme"}, {"groups", Json::array()}})),
            "error.auth.last_admin_demote / error.auth.last_admin_demote");
  EXPECT_EQ(
      error_of(set_groups({{"user_id", "u-boss"}, {"company_id", "acme"}, {"groups", {gid("acme", "Boekhouder")}}})),
      "error.auth.last_admin_demote / error.auth.last_admin_demote");
  // The "Admin" id of another company would be stored here under "acme", where it names no
  // group: boss would be no administrator anywhere.
  EXPECT_EQ(error_of(set_groups({{"user_id", "u-boss"}, {"company_id", "acme"}, {"groups", {gid("beta", "Admin")}}})),
            "error.auth.last_admin_demote / error.auth.last_admin_demote");
  // Reactivating, or changing only the name, runs no test.
  EXPECT_EQ(put("/api/v1/auth/users/update", {{"id", "u-boss"}, {"active", true}, {"display_name", "B"}}, op).status,
            200);
  // Reads the row itself, because the reply says "updated" in other cases too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'u-boss' AND active = 1"), 1);
  // One look after all the refused attempts: the membership is exactly the one boss began with.
  EXPECT_EQ(text("SELECT group_concat(group_id) FROM user_groups WHERE user_id = 'u-boss'"), gid("acme", "Admin"));

  // A group merely named "Admin" makes nobody an administrator: its member does not count.
  {
    auto conn = db.storage.acquire();
    // The system group gives up the name first, so the only group called "Admin" in beta is one
    // without the system mark.
    storage::execute(*conn, "UPDATE groups SET name = 'Beheerders' WHERE company_id = 'beta' AND name = 'Admin'");
    storage::execute(*conn, "INSERT INTO groups (id, company_id, name) VALUES ('grp_fake', 'beta', 'Admin')");
  }
  // An active user in that group would be a second administrator if the name alone decided.
  add_user("fake", "pw");
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('beta', 'u-fake', 'grp_fake')");
  }
  // Still refused, so the new user was not counted as someone who could take over.
  EXPECT_EQ(deactivate("u-boss").status, 400);
  // The id names no group in acme, whatever its name is in beta.
  EXPECT_EQ(set_groups({{"user_id", "u-boss"}, {"company_id", "acme"}, {"groups", {"grp_fake"}}}).status, 400);

  // With its own system "Admin" id in the list the last administrator may be regrouped.
  auto kept = set_groups(
      {{"user_id", "u-boss"}, {"company_id", "acme"}, {"groups", {gid("acme", "Admin"), gid("acme", "Klant")}}});
  // The second group shows that the list may change freely as long as the company's own Admin id
  // is in it.
  EXPECT_EQ(kept.body, R"({"status":"updated","groups":2})");
  EXPECT_EQ(active_admins(), 1);
}

TEST_F(UserAdmin, ConcurrentDemotionsLeaveOneAdministrator) {
  // Whether two requests really overlap depends on timing, so the attempt is repeated a few times.
  for (int round = 0; round < 4; ++round) {
    {
      auto conn = db.storage.acquire();
      // Restores the one who was deactivated in the round before; each round needs two
      // administrators to start with.
      storage::execute(*conn, "UPDATE users SET active = 1");
    }
    ASSERT_EQ(active_admins(), 2);
    // Both deactivated at the same moment: one of the two must be refused.
    auto first = std::async(std::launch::async, [&] { return deactivate("u-admin"); });
    // Both requests run on threads of their own. A check that is separate from its write would let
    // each see the other as still active, and both would be accepted.
    auto second = std::async(std::launch::async, [&] { return deactivate("u-boss"); });
    const int a = first.get().status;
    const int b = second.get().status;
    // 600 is one 200 and one 400, in either order, since it isn't fixed which request comes first.
    // Two acceptances would give 400, two refusals 800.
    EXPECT_EQ(a + b, 600) << "round " << round << ": " << a << " and " << b;
    EXPECT_EQ(active_admins(), 1);
  }
  {
    // The last round left one of them inactive, and an inactive user can't be the second
    // administrator for the deletions.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE users SET active = 1");
  }
  // The same race with deletions, which go through a different route and so need a proof of their
  // own. It is run once, because a deleted account can't simply be switched on again.
  auto first = std::async(std::launch::async, [&] { return remove("u-admin"); });
  auto second = std::async(std::launch::async, [&] { return remove("u-boss"); });
  EXPECT_EQ(first.get().status + second.get().status, 600);
  EXPECT_EQ(active_admins(), 1);
}

TEST_F(UserAdmin, DeletionTakesTheUsersRowsButKeepsItsMemberships) {
  // A link, a session and a key, so that each table counted below has a row which the deletion
  // must take away.
  link_company(db.storage, "u-clerk", "acme");
  add_session(db.storage, "s-clerk", "u-clerk");
  add_api_key(db.storage, "k-clerk", "clerk-key-0123456789", "u-clerk", "default");
  EXPECT_EQ(remove("u-clerk").body, R"({"status":"deleted"})");
  // One sum over four counts: zero means that none of the tables has a row left.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM users WHERE id = 'u-clerk') + "
                  "(SELECT COUNT(*) FROM sessions WHERE user_id = 'u-clerk') + "
                  "(SELECT COUNT(*) FROM api_keys WHERE user_id = 'u-clerk') + "
                  "(SELECT COUNT(*) FROM user_companies WHERE user_id = 'u-clerk')"),
            0);
  // The row in "Boekhouder" from the fixture stays behind, though its user is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = 'u-clerk'"), 1);
  // An id that doesn't exist, no id and an empty id get the same answer as a real deletion.
  for (std::string target : {"?id=u-nobody", "", "?id="}) {
    EXPECT_EQ(client().send("DELETE", "/api/v1/auth/users/delete" + target, op).body, R"({"status":"deleted"})");
  }
  // Four accounts less the clerk; the three requests in the loop removed nobody.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 3);
  // A repeated id is refused instead of one of the two being chosen.
  EXPECT_EQ(client().send("DELETE", "/api/v1/auth/users/delete?id=a&id=b", op).status, 400);

  // An administrator may delete the own account while another one remains.
  const HeaderList admin = with_session(login("admin", "secret-1"));
  // boss is still active, so the rule about the last administrator doesn't stop this.
  EXPECT_EQ(client().send("DELETE", "/api/v1/auth/users/delete?id=u-admin", admin).status, 200);
  // The session was used for the deletion itself and stops working directly after it.
  EXPECT_EQ(client().get("/api/v1/auth/me", admin).status, 401);
}

TEST_F(UserAdmin, GroupsOfOneCompanyAreReplacedWhole) {
  // A membership in a second company, to show that a replacement in the default company leaves it
  // alone.
  join("clerk", "acme", "Readonly");
  const std::string readonly = gid("default", "Readonly");
  // Taken after the join and with the company in front, so a change in either company would show.
  const std::string before = text("SELECT group_concat(company_id || '/' || group_id, ',') FROM user_groups "
                                  "WHERE user_id = 'u-clerk'")
                                 .value_or("");
  // A group id that the company lacks: refused, and the groups stay as they were.
  for (const std::string& stranger : {std::string("grp_zzz"), gid("acme", "Readonly"), std::string()}) {
    // Without a company_id the default company is meant. A valid id stands first in each list, so
    // an update that stored ids until it met a wrong one would be noticed.
    const auto refused = set_groups({{"user_id", "u-clerk"}, {"groups", {readonly, stranger}}});
    EXPECT_EQ(body_of(refused).value("error_key", ""), "error.user.unknown_group") << refused.body;
  }
  EXPECT_EQ(text("SELECT group_concat(company_id || '/' || group_id, ',') FROM user_groups WHERE user_id = 'u-clerk'")
                .value_or(""),
            before);
  // The number in the reply is the length of the list as sent, 2, while the table holds the group
  // once.
  auto reply = set_groups({{"user_id", "u-clerk"}, {"groups", {readonly, readonly}}});
  EXPECT_EQ(reply.body, R"({"status":"updated","groups":2})");
  EXPECT_EQ(text("SELECT group_concat(group_id, ',') FROM (SELECT group_id FROM user_groups "
                 "WHERE user_id = 'u-clerk' AND company_id = 'default' ORDER BY group_id)"),
            readonly);
  // The other company's row survived, although the default company's groups were replaced.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = 'u-clerk' AND company_id = 'acme'"), 1);

  struct Case {
    const char* name;
    Json body;
    int status;
    std::string answer;
  };
  // The company is only an issue when there is something to store: with a group the unknown one
  // gives 400, with an empty list the request succeeds and writes nothing.
  const Case cases[] = {
      {"unknown company", {{"user_id", "u-clerk"}, {"company_id", "nowhere"}, {"groups", {"g"}}}, 400, ""},
      {"unknown company, no groups",
       {{"user_id", "u-clerk"}, {"company_id", "nowhere"}, {"groups", Json::array()}},
       200,
       R"({"status":"updated","groups":0})"},
      {"no groups member", {{"user_id", "u-clerk"}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = set_groups(c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer) << c.name;
    }
  }
  // The first case is sent once more to read its error key. It is the company that is named as
  // wrong, not the group.
  EXPECT_EQ(body_of(set_groups(cases[0].body))["error_key"], "error.invalid_company_id");
  // "Readonly" in the default company and "Readonly" in acme.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = 'u-clerk'"), 2);  // unchanged

  // A user who is no last administrator loses every membership of the company.
  EXPECT_EQ(set_groups({{"user_id", "u-clerk"}, {"groups", Json::array()}}).body, R"({"status":"updated","groups":0})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = 'u-clerk' AND company_id = 'default'"), 0);
  // Rows of a user that does not exist are stored as given.
  EXPECT_EQ(set_groups({{"user_id", "u-ghost"}, {"groups", {readonly}}}).status, 200);
  // Group memberships of an unknown user are kept, unlike the company links, which the database
  // turns down.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = 'u-ghost'"), 1);
}

TEST_F(UserAdmin, CompanyListIsReplacedSkippingWhatTheDatabaseRefuses) {
  // A link that is not in the new list, so it has to disappear.
  link_company(db.storage, "u-clerk", "beta");
  auto reply =
      put("/api/v1/auth/users/companies", {{"user_id", "u-clerk"}, {"companies", {"acme", "acme", "nowhere"}}}, op);
  // Three is the number of entries sent. Only one row results: the second acme repeats the first,
  // and "nowhere" is no company.
  EXPECT_EQ(reply.body, R"({"status":"updated","companies":3})");
  EXPECT_EQ(text("SELECT group_concat(company_id) FROM user_companies WHERE user_id = 'u-clerk'"), "acme");
  EXPECT_EQ(put("/api/v1/auth/users/companies", {{"user_id", "u-clerk"}, {"companies", Json::array()}}, op).body,
            R"({"status":"updated","companies":0})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE user_id = 'u-clerk'"), 0);
  // The reply counts the entry again, but no link is stored for a user who doesn't exist.
  EXPECT_EQ(put("/api/v1/auth/users/companies", {{"user_id", "u-ghost"}, {"companies", {"acme"}}}, op).body,
            R"({"status":"updated","companies":1})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE user_id = 'u-ghost'"), 0);

  const HeaderList clerk = with_session(login("clerk", "secret-3"));
  // One body with the members of all three routes, so each can read it and the refusal comes from
  // the missing right, not from the input.
  for (const char* path : {"/api/v1/auth/users/companies", "/api/v1/auth/users/groups", "/api/v1/auth/users/update"}) {
    auto refused =
        put(path, {{"user_id", "u-clerk"}, {"id", "u-clerk"}, {"companies", {"acme"}}, {"groups", {"g"}}}, clerk);
    EXPECT_EQ(refused.status, 403) << path;
  }
  EXPECT_EQ(client().get("/api/v1/auth/users", clerk).status, 403);
}

// A user of a few hundred companies reads each of them, and the whole list, while his list is
// replaced again and again with the same companies in another order, now with and now without
// one he never reads: every reply sees the old list or the new one, never a part of either.
TEST_F(UserAdmin, EveryLinkedCompanyStaysReadableWhileTheListIsReplacedAgainAndAgain) {
  // Enough links to make a replacement take a while, which gives a reader the chance to fall in
  // the middle of one.
  constexpr int kCompanies = 200;
  std::vector<std::string> linked;
  for (int i = 0; i < kCompanies; ++i) {
    char id[8];
    // Gives k000 to k199: four characters and the closing zero, well within the eight bytes.
    std::snprintf(id, sizeof id, "k%03d", i);
    linked.emplace_back(id);
    companies::ensure_company(db.storage, id, std::string("Klant ") + id);
  }
  companies::ensure_company(db.storage, "extra", "Extra BV");
  // The list has to be in place before the clerk starts reading, or the first reads would fail for
  // the wrong reason.
  ASSERT_EQ(put("/api/v1/auth/users/companies", {{"user_id", "u-clerk"}, {"companies", linked}}, op).status, 200);
  const HeaderList clerk = with_session(login("clerk", "secret-3"));

  std::vector<std::string> order = linked;  // the writer's own
  // Used only by the writer from here on, as is the order; the reading side uses the list of ids,
  // which no longer changes.
  int replacements = 0;
  // Returns an empty text when the replacement was accepted, and otherwise the status and body,
  // which the reading side prints when it stops.
  BackgroundWrites replacing([&] {
    // The same companies each time, but moved by 37 places and on every third turn reversed as
    // well, so the rows are written in a changing order.
    std::rotate(order.begin(), order.begin() + 37, order.end());
    if (++replacements % 3 == 0) std::reverse(order.begin(), order.end());
    Json list = order;
    // Every second list has "extra" at a changing place: the second replacement puts it at index
    // 2, the 50th at index 50, and after 200 it starts over. The remainder stays below the length
    // of the list, so the place always exists.
    if (replacements % 2 == 0) list.insert(list.begin() + replacements % kCompanies, "extra");
    const HttpResponse reply = put("/api/v1/auth/users/companies", {{"user_id", "u-clerk"}, {"companies", list}}, op);
    return reply.status == 200 ? std::string() : std::to_string(reply.status) + " " + reply.body;
  });

  // After each replacement seen: eight of the companies, then the whole list.
  constexpr std::size_t kReadsPerTurn = 8;
  // A set, because the order of the list keeps changing and only its content has to be complete.
  const std::set<std::string> expected(linked.begin(), linked.end());
  // 200 companies at 8 a turn make 25 turns, and each company is read once.
  for (std::size_t first = 0; first < linked.size(); first += kReadsPerTurn) {
    // Ties the reads to the progress of the writer, so they can't all be finished before any
    // replacement has taken place. If this fails, the writer's own error is shown.
    ASSERT_TRUE(replacing.another()) << replacing.refused();
    for (std::size_t i = first; i < std::min(first + kReadsPerTurn, linked.size()); ++i) {
      const std::string& company = linked[i];
      // Asks for the company within itself, so the read depends on the clerk's link to exactly
      // that company. A list that was emptied and then filled again would refuse it in between.
      const HttpResponse one = client().get("/api/v1/companies/" + company + "?company_id=" + company, clerk);
      ASSERT_EQ(one.status, 200) << company << ": " << one.body;
      EXPECT_EQ(body_of(one).value("id", ""), company);
    }
    const HttpResponse all = client().get("/api/v1/companies", clerk);
    ASSERT_EQ(all.status, 200) << all.body;
    const Json items = body_of(all)["items"];
    std::set<std::string> listed;
    for (const Json& item : items) listed.insert(item.value("id", ""));
    // This one may be there or not, depending on which list the reply saw. Erasing a name that
    // isn't in the set does nothing.
    listed.erase("extra");
    // Stops at the first difference; a missing company would mean that half a replacement was
    // visible.
    ASSERT_EQ(listed, expected) << "after reading " << linked[first];
  }
}

// The database refuses one of the links: the request is answered with the storage's error and
// the user keeps the list he had.
TEST_F(UserAdmin, AStorageFailureInTheReplacementIsAnsweredAndKeepsTheOldList) {
  link_company(db.storage, "u-clerk", "acme");
  link_company(db.storage, "u-clerk", "beta");
  // The trigger makes the insert of one particular link fail. Unlike the unknown company in the
  // earlier test, this failure may not be skipped over.
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER refuse_beta_link BEFORE INSERT ON user_companies WHEN NEW.company_id = 'beta' "
                   "BEGIN SELECT RAISE(ABORT, 'the disk refused the page'); END");
  // "default" comes before "beta", so there is a good entry ahead of the failing one, and the old
  // links have to come back as well.
  const HttpResponse reply =
      put("/api/v1/auth/users/companies", {{"user_id", "u-clerk"}, {"companies", {"default", "beta"}}}, op);
  EXPECT_EQ(reply.status, 500) << reply.body;
  EXPECT_EQ(body_of(reply).value("error_key", ""), "error.storage") << reply.body;
  // Sorted in an inner query, because group_concat by itself promises no order.
  EXPECT_EQ(text("SELECT group_concat(company_id) FROM (SELECT company_id FROM user_companies "
                 "WHERE user_id = 'u-clerk' ORDER BY company_id)"),
            "acme,beta");
  const HeaderList clerk = with_session(login("clerk", "secret-3"));
  EXPECT_EQ(client().get("/api/v1/companies/acme?company_id=acme", clerk).status, 200);
  // The link to "default" from the refused list must not remain. The clerk is in a group of that
  // company, but a membership without a link doesn't open it.
  EXPECT_EQ(client().get("/api/v1/companies/default?company_id=default", clerk).status, 403);
}

}  // namespace
}  // namespace brevanto::testing
