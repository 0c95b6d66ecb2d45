#include <gtest/gtest.h>

#include "access/password.h"
#include "auth_routes_stack.h"

namespace brevanto::testing {
namespace {

class ApiKeys : public AuthRoutes {
 protected:
  ApiKeys() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    add_user("clerk", "secret-2");
    join("clerk", "acme", "Boekhouder");
    link_company(db.storage, user_id("clerk"), "acme");
  }
  void SetUp() override {
    start();
    admin = with_session(login("admin", "secret-1"));
  }
  Json create(const Json& body) {
    auto reply = post("/api/v1/auth/api-keys", body, admin);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  HeaderList admin;
};

TEST_F(ApiKeys, CreationShowsTheKeyOnceAndKeepsItsHashAndPrefix) {
  Json made = create({{"name", "boekhoudpakket"}, {"company_id", "acme"}, {"user_id", "u-clerk"}});
  const std::string key = made["api_key"];
  const std::string id = made["id"];
  EXPECT_EQ(made.dump(), Json({{"status", "created"}, {"id", id}, {"api_key", key}, {"name", "boekhoudpakket"},
                               {"company_id", "acme"},
                               {"warning", "Store this API key safely! It will not be shown again."}})
                             .dump());
  ASSERT_EQ(key.size(), 73u);
  EXPECT_EQ(key[36], '-');
  EXPECT_EQ(text("SELECT key_prefix FROM api_keys WHERE id = '" + id + "'"), key.substr(0, 8));
  EXPECT_TRUE(access::verify_argon2(*text("SELECT key_hash FROM api_keys WHERE id = '" + id + "'"), key));
  EXPECT_EQ(text("SELECT user_id FROM api_keys WHERE id = '" + id + "'"), "u-clerk");
  EXPECT_EQ(text("SELECT company_id || '|' || action || '|' || entity_type || '|' || details FROM audit_log "
                 "WHERE entity_id = '" + id + "'"),
            "acme|create|api_key|boekhoudpakket");

  Json second = create({{"name", ""}, {"company_id", "default"}, {"user_id", nullptr}});
  EXPECT_NE(second["api_key"], made["api_key"]);
  EXPECT_EQ(text("SELECT user_id FROM api_keys WHERE id = '" + second["id"].get<std::string>() + "'"), "u-admin");
}

TEST_F(ApiKeys, AKeyWritesInItsOwnCompanyOnly) {
  const std::string key = create({{"name", "n"}, {"company_id", "acme"}, {"user_id", "u-clerk"}})["api_key"];
  auto own = post("/api/v1/probe?company_id=acme", Json::object(), with_key(key));
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.body, "company=acme caller=u-clerk");
  EXPECT_EQ(post("/api/v1/probe?company_id=beta", Json::object(), with_key(key)).status, 403);
  EXPECT_EQ(post("/api/v1/probe", Json::object(), with_key(key)).status, 403);  // "default" is another company

  const std::string id = *text("SELECT id FROM api_keys");
  auto revoked = client().send("DELETE", "/api/v1/auth/api-keys/revoke?id=" + id, admin);
  EXPECT_EQ(revoked.body, R"({"status":"revoked"})");
  EXPECT_EQ(post("/api/v1/probe?company_id=acme", Json::object(), with_key(key)).status, 401);
  // Revoking again, an unknown id or none at all: the same answer, nothing changes.
  for (std::string target : {"?id=" + id, std::string("?id=nope"), std::string()}) {
    EXPECT_EQ(client().send("DELETE", "/api/v1/auth/api-keys/revoke" + target, admin).body, R"({"status":"revoked"})");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_keys WHERE active = 0"), 1);
}

// A key pays one Argon2 check while the server runs: the head's judgement of its first request
// verifies it, and neither the layer after that nor a later request checks it again. What the
// key reaches is still judged at each request, and a key revoked or whose user is deactivated is
// refused at the next one. A wrong token pays its full check every time.
TEST_F(ApiKeys, AKeyIsCheckedOnceAndRefusedAtOnceWhenItGoes) {
  add_user("bookkeeper", "secret-3");
  join("bookkeeper", "acme", "Boekhouder");
  link_company(db.storage, user_id("bookkeeper"), "acme");
  const std::string key = create({{"name", "n"}, {"company_id", "acme"}, {"user_id", "u-clerk"}})["api_key"];
  const std::string other = create({{"name", "o"}, {"company_id", "acme"}, {"user_id", "u-bookkeeper"}})["api_key"];
  const auto probe = [&](const std::string& token) {
    return post("/api/v1/probe?company_id=acme", Json::object(), with_key(token)).status;
  };
  const auto put = [&](const std::string& target, const Json& body) {
    HeaderList headers = admin;
    headers.emplace_back("Content-Type", "application/json");
    return client().send("PUT", target, headers, body.dump()).status;
  };
  const std::uint64_t before = access::argon2_verifications();
  const auto checks = [&] { return access::argon2_verifications() - before; };
  EXPECT_EQ(probe(key), 200);
  EXPECT_EQ(checks(), 1u);
  EXPECT_EQ(probe(key), 200);
  EXPECT_EQ(client().get("/api/v1/journals?company_id=acme", with_key(key)).status, 200);
  EXPECT_EQ(checks(), 1u);
  // A start knows no key yet (a restored database is only ever opened by one).
  start();
  EXPECT_EQ(probe(key), 200);
  EXPECT_EQ(checks(), 2u);

  // A wrong token that shares the key's prefix is checked in full at each request.
  const std::string wrong = key.substr(0, 8) + std::string(key.size() - 8, 'f');
  for (std::uint64_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(client().get("/api/v1/journals?company_id=acme", with_key(wrong)).status, 401);
    EXPECT_EQ(checks(), 2u + i);
  }

  // The user's rights are those of now: without the company the key's requests are refused.
  EXPECT_EQ(put("/api/v1/auth/users/companies", {{"user_id", "u-clerk"}, {"companies", Json::array()}}), 200);
  EXPECT_EQ(put("/api/v1/auth/users/groups", {{"user_id", "u-clerk"}, {"company_id", "acme"}, {"groups", Json::array()}}),
            200);
  EXPECT_EQ(probe(key), 403);

  const std::string id = *text("SELECT id FROM api_keys WHERE user_id = 'u-clerk'");
  EXPECT_EQ(client().send("DELETE", "/api/v1/auth/api-keys/revoke?id=" + id, admin).status, 200);
  EXPECT_EQ(probe(key), 401);

  EXPECT_EQ(probe(other), 200);
  EXPECT_EQ(put("/api/v1/auth/users/update", {{"id", "u-bookkeeper"}, {"active", false}}), 200);
  EXPECT_EQ(probe(other), 401);
  EXPECT_EQ(checks(), 5u);  // the key once in each start, the other key once, the wrong token twice
}

TEST_F(ApiKeys, ListNeverShowsKeyMaterial) {
  create({{"name", "a"}, {"company_id", "acme"}, {"user_id", "u-clerk"}});
  create({{"name", "b"}, {"company_id", "beta"}});
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE api_keys SET created_at = '2024-01-01 00:00:00', active = 0 WHERE name = 'a'");
  }
  auto all = client().get("/api/v1/auth/api-keys", admin);
  ASSERT_EQ(all.status, 200);
  Json items = body_of(all)["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["name"], "b");  // newest first
  EXPECT_EQ(items[1].dump(), Json({{"id", items[1]["id"]}, {"name", "a"}, {"company_id", "acme"}, {"active", false},
                                   {"created_at", "2024-01-01 00:00:00"}, {"username", "clerk"}})
                                 .dump());
  EXPECT_EQ(all.body.find("key_hash"), std::string::npos);
  EXPECT_EQ(all.body.find("argon2"), std::string::npos);
  Json acme = body_of(client().get("/api/v1/auth/api-keys?company_id=acme", admin))["items"];
  ASSERT_EQ(acme.size(), 1u);
  EXPECT_EQ(acme[0]["name"], "a");
}

TEST_F(ApiKeys, Refusals) {
  auto no_company = post("/api/v1/auth/api-keys", {{"name", "x"}, {"company_id", "nowhere"}}, admin);
  EXPECT_EQ(no_company.status, 400);
  EXPECT_EQ(body_of(no_company)["error_key"], "error.invalid_company_id");
  auto no_user = post("/api/v1/auth/api-keys", {{"name", "x"}, {"company_id", "acme"}, {"user_id", "u-none"}}, admin);
  EXPECT_EQ(body_of(no_user)["error_key"], "error.invalid_reference");
  EXPECT_EQ(post("/api/v1/auth/api-keys", {{"name", "x"}}, admin).status, 422);
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_keys"), 0);

  const HeaderList clerk = with_session(login("clerk", "secret-2"));
  auto not_admin = client().get("/api/v1/auth/api-keys", clerk);
  EXPECT_EQ(not_admin.status, 403);
  EXPECT_EQ(error_of(not_admin), "error.access_denied / error.access_denied.admin_only");

  // A program known by its key is no logged-in administrator.
  const std::string key = create({{"name", "n"}, {"company_id", "default"}})["api_key"];
  for (auto [method, path] : {std::pair{"GET", "/api/v1/auth/api-keys"}, std::pair{"POST", "/api/v1/auth/api-keys"},
                              std::pair{"DELETE", "/api/v1/auth/api-keys/revoke"}}) {
    auto reply = client().send(method, path, {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
                               R"({"name":"y","company_id":"default"})");
    EXPECT_EQ(error_of(reply), "error.auth.invalid_session / error.auth.invalid_session") << method;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_keys"), 1);
}

}  // namespace
}  // namespace brevanto::testing
