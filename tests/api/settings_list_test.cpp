// Listing and reading settings: the rows of "default", a company's rows merged over them, and
// secrets never answered.

#include "settings_stack.h"

namespace brevanto::testing {
namespace {

// Checks over HTTP which row answers for a setting when "default" and a company both hold one, and
// that secret values come back as empty text. The tests store rows with put, ask as a signed-in
// user and compare the answer. Expected lists come from rows_of, which reads the table past the
// API, so rows that the tests did not store themselves are accounted for too.
class SettingsList : public SettingsRoutes {
 protected:
  // Every row of the company as the database holds it, by key.
  Json rows_of(const std::string& company) const {
    Json items = Json::array();
    auto conn = db.storage.acquire();
    storage::query(
        *conn, "SELECT key, value, description FROM settings WHERE company_id = ?1 ORDER BY key",
        [&](const storage::Row& row) {
          // The description may be null in the database and becomes a JSON null; key and value are
          // dereferenced unchecked and must be present.
          const auto description = row.text_at(2);
          items.push_back({{"key", *row.text_at(0)},
                           {"value", *row.text_at(1)},
                           {"description", description ? Json(*description) : Json(nullptr)}});
        },
        company);
    return items;
  }
};

TEST_F(SettingsList, ListsTheRowsOfDefaultByKeyWithSecretsEmpty) {
  put("default", "smtp_password", "hunter2", "SMTP password");
  put("default", "kvk_api_key", "register-key");
  put("default", "ui_density", "compact", "Dichtheid");
  // Stored last but ahead of the others by key, so the list cannot pass in order of insertion.
  put("default", "a_key", "first", std::nullopt);
  Json expected = rows_of("default");
  ASSERT_GE(expected.size(), 4u);
  for (Json& item : expected) {
    // The expected rows come straight from the database with the secrets in them; the API keeps
    // such a row and blanks just its value.
    if (item["key"] == "smtp_password" || item["key"] == "kvk_api_key") item["value"] = "";
  }
  const HttpResponse reply = get_as(bob, "/api/v1/settings");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(body_of(reply), Json({{"items", expected}}));
  EXPECT_EQ(reply.body.find("hunter2"), std::string::npos);
}

TEST_F(SettingsList, MergesACompanysRowsOverThoseOfDefault) {
  put("default", "zz_shared", "installation", "from default");
  put("default", "zz_described", "installation", "default text");
  put("acme", "zz_shared", "own");                      // null description: default's shows
  put("acme", "zz_described", "own", "acme text");      // own description wins
  put("acme", "zz_only_acme", "mine");                  // a key of the company alone
  put("default", "smtp_password", "installation-secret");
  put("acme", "smtp_password", "acme-secret");
  put("default", "zz_default_only", "7");

  const Json items = body_of(get_as(alice, "/api/v1/settings?company_id=acme"))["items"];
  const Json defaults = rows_of("default");
  // Three of acme's four keys also exist in default and merge into one item each, so the list
  // grows by one.
  ASSERT_EQ(items.size(), defaults.size() + 1);  // zz_only_acme is the one key default lacks
  std::vector<std::string> keys;
  for (const Json& item : items) keys.push_back(item["key"]);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // A key that is not listed gives a null Json, which fails the comparisons below.
  const auto entry = [&](const std::string& key) {
    for (const Json& item : items) {
      if (item["key"] == key) return item;
    }
    return Json();
  };
  EXPECT_EQ(entry("zz_shared"), Json({{"key", "zz_shared"}, {"value", "own"}, {"description", "from default"}}));
  EXPECT_EQ(entry("zz_described"), Json({{"key", "zz_described"}, {"value", "own"}, {"description", "acme text"}}));
  EXPECT_EQ(entry("zz_only_acme"), Json({{"key", "zz_only_acme"}, {"value", "mine"}, {"description", nullptr}}));
  // Neither acme's secret nor the one beneath it shows.
  EXPECT_EQ(entry("smtp_password")["value"], "");
  EXPECT_EQ(entry("zz_default_only"), Json({{"key", "zz_default_only"}, {"value", "7"}, {"description", nullptr}}));
}

TEST_F(SettingsList, ReadsOneSettingWithItsFallbacks) {
  put("default", "smtp_password", "hunter2");
  put("default", "zz_shared", "installation");
  put("acme", "zz_shared", "own");
  struct Case {
    const char* target;
    const char* body;
  };
  // The list address with a key answers like /get. Without company_id acme's own row plays no
  // part, and an unknown or absent key gives an empty value with 200, the same shape as a blanked
  // secret.
  const Case cases[] = {
      {"/api/v1/settings/get?key=zz_shared", R"({"key":"zz_shared","value":"installation"})"},
      {"/api/v1/settings/get?key=zz_shared&company_id=acme", R"({"key":"zz_shared","value":"own"})"},
      {"/api/v1/settings?key=zz_shared&company_id=acme", R"({"key":"zz_shared","value":"own"})"},
      {"/api/v1/settings/get?key=smtp_password", R"({"key":"smtp_password","value":""})"},
      {"/api/v1/settings?key=smtp_password", R"({"key":"smtp_password","value":""})"},
      {"/api/v1/settings?key=zz_nowhere", R"({"key":"zz_nowhere","value":""})"},
      {"/api/v1/settings/get", R"({"key":"","value":""})"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = get_as(bob, c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
  // A repeated key is refused, not resolved to one of the two.
  EXPECT_EQ(get_as(bob, "/api/v1/settings/get?key=a&key=b").status, 400);
}

}  // namespace
}  // namespace brevanto::testing
