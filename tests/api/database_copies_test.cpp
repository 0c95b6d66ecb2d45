// A copy of the database (the downloads an administrator takes) lets nobody in: sessions and
// invitations are kept under the digest of their token, and the backup password is sealed.

#include <fstream>
#include <string>
#include <vector>

#include "settings_stack.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

class DatabaseCopies : public SettingsRoutes {
 protected:
  // The first column of every row of the query, in the downloaded database file.
  std::vector<std::string> column_of_copy(const std::string& bytes, const std::string& sql) const {
    const std::filesystem::path file = scratch.file("copy-" + std::to_string(++copies) + ".db");
    std::ofstream(file, std::ios::binary) << bytes;
    const auto copy = storage::SqliteStorage::connect("sqlite:" + file.string());
    std::vector<std::string> values;
    storage::query(*copy.acquire(), sql,
                   [&](const storage::Row& row) { values.push_back(row.text_at(0).value_or("")); });
    return values;
  }

  TempDir scratch;
  mutable int copies = 0;
};

TEST_F(DatabaseCopies, ADownloadHoldsNoTokenThatLetsAnybodyIn) {
  const std::string bob_again = login("bob", "secret-2");
  const Json invitation = {{"company_id", "acme"}, {"email", "klant@example.nl"}, {"display_name", "Jan"}};
  const HttpResponse invited = post_as(alice, "/api/v1/auth/invite-client", invitation);
  ASSERT_EQ(invited.status, 200) << invited.body;
  const std::string invite_token = body_of(invited)["token"];
  ASSERT_EQ(post_as(alice, "/api/v1/settings", {{"key", "backup_encryption_password"}, {"value", "kopie-geheim-7"}})
                .status,
            200);

  const HttpResponse file = get_as(alice, "/api/v1/companies/backup");
  ASSERT_EQ(file.status, 200) << file.body;
  const HttpResponse script = get_as(alice, "/api/v1/companies/backup-sql");
  ASSERT_EQ(script.status, 200) << script.body;
  for (const std::string& secret : {alice, bob, bob_again, invite_token, std::string("kopie-geheim-7")}) {
    EXPECT_EQ(file.body.find(secret), std::string::npos) << secret;
    EXPECT_EQ(script.body.find(secret), std::string::npos) << secret;
  }

  // Whatever the copy holds in the places of the tokens is refused where a token is taken.
  const std::vector<std::string> sessions = column_of_copy(file.body, "SELECT id FROM sessions");
  EXPECT_EQ(sessions.size(), 3u);
  for (const std::string& id : sessions) {
    EXPECT_EQ(get_as(id, "/api/v1/auth/me").status, 401) << id;
    EXPECT_EQ(get_as(id, "/api/v1/settings").status, 401) << id;
  }
  const std::vector<std::string> invites = column_of_copy(file.body, "SELECT token FROM user_invites");
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(error_of(client().get("/api/v1/auth/invite-info?token=" + invites.front())),
            "error.invite.unknown_token / error.invite.unknown_token");
  EXPECT_EQ(column_of_copy(file.body, "SELECT value FROM settings WHERE key = 'backup_encryption_password' AND "
                                      "company_id = 'default'")
                .front()
                .substr(0, 4),
            "enc:");

  // The owners' own tokens still work.
  EXPECT_EQ(get_as(alice, "/api/v1/auth/me").status, 200);
  EXPECT_EQ(get_as(bob_again, "/api/v1/auth/me").status, 200);
  EXPECT_EQ(client().get("/api/v1/auth/invite-info?token=" + invite_token).status, 200);
}

}  // namespace
}  // namespace brevanto::testing
