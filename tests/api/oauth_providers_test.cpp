/*
 * Sends saves, lists and deletes to a server started for each test and compares the replies with
 * the rows left in oauth_providers. A save passes the session check, the reading of the body and
 * the checks on its values, then sends a discovery request to the issuer before a row is written;
 * the status codes and the stub's request count pin that order. A login through a saved provider
 * shows that its stored secret still works. Stub and database are shared by the steps of a test,
 * so counts add up.
 */
#include <gtest/gtest.h>

#include "oauth_flow_fixture.h"

namespace brevanto::testing {
namespace {

class OauthProviders : public OauthRoutes {
 protected:
  void SetUp() override { start_server(); }
  std::int64_t providers() const { return count("SELECT COUNT(*) FROM oauth_providers"); }
  // A missing row gives "none", which fails the "enc:" checks with a readable value instead of
  // throwing on an empty optional.
  std::string stored_secret(const std::string& id) const {
    return text("SELECT client_secret FROM oauth_providers WHERE id = '" + id + "'").value_or("none");
  }
};

// p1 is added before p0 but listed after it, so the list does not follow the order of insertion.
TEST_F(OauthProviders, AnonymousListShowsEveryProviderWithoutSecrets) {
  EXPECT_EQ(client().get("/api/v1/oauth/providers").body, R"({"items":[]})");
  add_provider("p1", false);
  Json body = provider_body("p0");
  body["name"] = "Another";
  body["enabled"] = false;
  body["scopes"] = "";
  ASSERT_EQ(save_as_admin(body).status, 200);
  const HttpResponse list = client().get("/api/v1/oauth/providers");
  ASSERT_EQ(list.status, 200);
  // The whole text is compared, so an extra member, such as a client_secret, would fail here.
  EXPECT_EQ(list.body, Json({{"items",
                              {{{"id", "p0"}, {"name", "Another"}, {"enabled", false}, {"issuer_url", stub.issuer()},
                                {"client_id", kClientId}, {"scopes", ""}, {"auto_create_users", false},
                                {"default_role", "Boekhouder"}},
                               {{"id", "p1"}, {"name", "Provider p1"}, {"enabled", true}, {"issuer_url", stub.issuer()},
                                {"client_id", kClientId}, {"scopes", "openid email profile"},
                                {"auto_create_users", false}, {"default_role", "Boekhouder"}}}}})
                           .dump());
}

TEST_F(OauthProviders, RefusedSavesStoreNothing) {
  const std::string plain_session = login("plain", "pw-plain");
  // Changes one member of an otherwise valid body, so that a refusal can only come from that
  // member.
  const auto with = [&](const char* member, Json value) {
    Json body = provider_body("p1");
    body[member] = std::move(value);
    return body;
  };
  Json missing_id = provider_body("p1");
  missing_id.erase("id");
  struct Case {
    const char* name;
    Json body;
    HeaderList headers;
    int status;
    const char* error;  // null: the authentication layer's bare refusal
  };
  // Port 1 on loopback passes the address check and fails at the discovery itself, hence
  // discovery_failed where the other two issuers get invalid_issuer_url.
  const Case cases[] = {
      {"no session", provider_body("p1"), {}, 401, nullptr},
      {"unknown session", provider_body("p1"), with_session("nope"), 401, nullptr},
      {"a read-only user", provider_body("p1"), with_session(plain_session), 403, nullptr},
      {"plain http issuer", with("issuer_url", "http://login.example.com"), with_session(admin_session), 400,
       "error.oauth.invalid_issuer_url"},
      {"private issuer", with("issuer_url", "https://10.0.0.8/realm"), with_session(admin_session), 400,
       "error.oauth.invalid_issuer_url"},
      {"keep without a stored secret", with("client_secret", "__KEEP__"), with_session(admin_session), 400,
       "error.oauth.provider_needs_secret"},
      {"provider unreachable", with("issuer_url", "http://127.0.0.1:1"), with_session(admin_session), 400,
       "error.oauth.discovery_failed"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = save(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name;
    if (c.error == nullptr) {
      EXPECT_EQ(reply.body, "") << c.name;
    } else {
      EXPECT_EQ(body_of(reply)["error"], c.error) << c.name;
    }
  }
  // The caller is judged before the body is read: the list beside it is public, the save is not.
  EXPECT_EQ(save(missing_id, {}).status, 401);
  EXPECT_EQ(save(missing_id, with_session(admin_session)).status, 422);
  EXPECT_EQ(providers(), 0);
  // provider_body names the stub as issuer, so zero requests means that the keep case and the
  // cases without rights were refused before any discovery.
  EXPECT_EQ(stub.discovery_requests(), 0);
}

TEST_F(OauthProviders, SecretsAreStoredSealedAndKeptOnRequest) {
  const HttpResponse saved = save_as_admin(provider_body("p1"));
  ASSERT_EQ(saved.status, 200) << error_of(saved);
  EXPECT_EQ(saved.body, R"({"status":"saved","id":"p1"})");
  EXPECT_EQ(stub.discovery_requests(), 1);
  const std::string sealed = stored_secret("p1");
  EXPECT_TRUE(sealed.starts_with("enc:")) << sealed;
  EXPECT_EQ(sealed.find(kClientSecret), std::string::npos);

  Json keep = provider_body("p1");
  // "__KEEP__" stands for the secret already stored; the save has to open the sealed value to test
  // it and may not store the marker itself.
  keep["client_secret"] = "__KEEP__";
  keep["name"] = "Renamed";
  keep["auto_create_users"] = true;
  ASSERT_EQ(save_as_admin(keep).status, 200);
  EXPECT_EQ(stub.discovery_requests(), 2);  // the kept secret is tested too
  EXPECT_TRUE(stored_secret("p1").starts_with("enc:"));
  EXPECT_EQ(text("SELECT name FROM oauth_providers WHERE id = 'p1'"), "Renamed");
  // The stub checks the secret in the Basic header: the kept one still logs in.
  EXPECT_EQ(login_through("p1").status, 200);

  // A failed test never replaces the working row.
  Json broken = keep;
  broken["issuer_url"] = "http://127.0.0.1:1";
  EXPECT_EQ(save_as_admin(broken).status, 400);
  EXPECT_EQ(text("SELECT issuer_url FROM oauth_providers WHERE id = 'p1'"), stub.issuer());
}

TEST_F(OauthProviders, AnOlderPlainSecretIsReadAndSealedOnTheNextSave) {
  {
    // Written by SQL because the save route would seal the secret. The block gives the connection
    // back before the login needs the database.
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO oauth_providers (id, name, enabled, issuer_url, client_id, client_secret, "
                     "auto_create_users) VALUES ('old', 'Old', 1, ?1, ?2, ?3, 1)",
                     stub.issuer(), kClientId, kClientSecret);
  }
  EXPECT_EQ(login_through("old").status, 200);
  Json keep = provider_body("old");
  keep["client_secret"] = "__KEEP__";
  ASSERT_EQ(save_as_admin(keep).status, 200);
  EXPECT_TRUE(stored_secret("old").starts_with("enc:"));
  EXPECT_EQ(login_through("old").status, 200);
}

TEST_F(OauthProviders, Delete) {
  add_provider("p1");
  // This login leaves the oauth_user_links row that the last check counts.
  ASSERT_EQ(login_through("p1").status, 200);
  EXPECT_EQ(client().send("DELETE", "/api/v1/oauth/providers/delete?id=p1").status, 401);
  const HttpResponse missing = client().send("DELETE", "/api/v1/oauth/providers/delete?id=p9", with_session(admin_session));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_of(missing)["error_params"]["entity"], "OAuthProvider");
  // A request without an id is answered like an unknown one.
  EXPECT_EQ(client().send("DELETE", "/api/v1/oauth/providers/delete", with_session(admin_session)).status, 404);
  const HttpResponse deleted = client().send("DELETE", "/api/v1/oauth/providers/delete?id=p1", with_session(admin_session));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"status":"deleted"})");
  EXPECT_EQ(providers(), 0);
  // The link outlives its provider: deleting removes the provider row only.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links WHERE provider_id = 'p1'"), 1);
}

}  // namespace
}  // namespace brevanto::testing
