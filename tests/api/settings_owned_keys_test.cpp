// A setting that a guarded route writes has that route as its one owner: saved through the
// general settings route it takes that route's right, approval rule and audit row, or is refused.
// Cast: boss administers the installation and company "devries", which he makes at run time;
// klerk keeps the books of "devries" (Boekhouder: no "admin.settings", no "admin.companies").

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {
namespace settings_owned_keys_test {

constexpr const char* kCompany = "devries";

class OwnedSettings : public JournalsStack {
 protected:
  OwnedSettings() {
    create_company_as_boss(client(), kCompany, "De Vries BV");
    testing::add_user(db.storage, "klerk");
    join_group(db.storage, "klerk", kCompany, "Boekhouder");
    link_company(db.storage, "klerk", kCompany);
    add_session(db.storage, "s-klerk", "klerk");
  }

  HttpResponse save(const std::string& key, const std::string& value, const std::string& user = "boss") const {
    return send("POST", std::string("/api/v1/settings?company_id=") + kCompany, {{"key", key}, {"value", value}},
                as(user));
  }
  std::optional<std::string> stored(const std::string& key) const {
    return text(std::string("SELECT value FROM settings WHERE company_id = '") + kCompany + "' AND key = '" + key +
                "'");
  }
  // The rows that a route writes itself, beside the audit layer's.
  std::int64_t own_audit_rows(const std::string& action, const std::string& entity_type) const {
    return count(std::string("SELECT COUNT(*) FROM audit_log WHERE company_id = '") + kCompany + "' AND action = '" +
                 action + "' AND entity_type = '" + entity_type + "'");
  }
  static std::string error_key(const HttpResponse& reply) {
    return Json::parse(reply.body).value("error_key", "");
  }
};

// Every owned key: the book-keeper is refused and nothing changes; the administrator saves it as
// the owning route would, with that route's audit row.
TEST_F(OwnedSettings, EachOwnedKeyTakesItsOwnersRightAndAuditRow) {
  struct Case {
    const char* key;
    const char* value;
    bool scheme_on_first;  // the KOR is switched on before
    const char* action;
    const char* entity_type;
  };
  const Case cases[] = {
      {"kor_enabled", "true", false, "kor_enable", "settings"},
      {"kor_enabled", "false", true, "kor_disable", "settings"},
      {"kor_start_date", "2026-03-01", true, "kor_enable", "settings"},
      {"kor_threshold", "30000.00", true, "kor_enable", "settings"},
      {"company_kvk", "87654321", false, "update", "company"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    if (c.scheme_on_first) {
      ASSERT_EQ(send("POST", std::string("/api/v1/kor/enable?company_id=") + kCompany,
                     {{"company_id", kCompany}, {"start_date", "2026-01-01"}})
                    .status,
                200);
    }
    const std::optional<std::string> before = stored(c.key);
    const std::int64_t rows = own_audit_rows(c.action, c.entity_type);

    const HttpResponse refused = save(c.key, c.value, "klerk");
    EXPECT_GE(refused.status, 400) << refused.body;
    EXPECT_LE(refused.status, 403) << refused.body;
    EXPECT_EQ(stored(c.key), before);
    EXPECT_EQ(own_audit_rows(c.action, c.entity_type), rows);

    const HttpResponse saved = save(c.key, c.value);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(Json::parse(saved.body), Json({{"status", "saved"}, {"key", c.key}}));
    EXPECT_EQ(stored(c.key), c.value);
    EXPECT_EQ(own_audit_rows(c.action, c.entity_type), rows + 1);
  }
  // Switched on through the setting, the scheme kept the start date and threshold in force.
  EXPECT_EQ(stored("kor_enabled"), "true");
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE company_id = 'devries' AND action = 'kor_enable' "
                 "ORDER BY rowid DESC LIMIT 1"),
            "start=2026-01-01 threshold=30000.00");
}

// The chamber-of-commerce number is the company's master data: a rule that holds a change of a
// company holds it through the settings route too.
TEST_F(OwnedSettings, TheCompanyNumberPassesTheCompanysApprovalRule) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, enabled) "
                   "VALUES ('rule-company', 'default', 'rule-company', ?1, ?2, 'hard', 1)",
                   std::string(R"({"type":"entity_change","entity_type":"company","operation":"update"})"),
                   group_of("default", "Admin"));
  const HttpResponse held = save("company_kvk", "87654321");
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(Json::parse(held.body).value("status", ""), "pending_approval");
  EXPECT_EQ(stored("company_kvk"), std::nullopt);
  EXPECT_EQ(own_audit_rows("update", "company"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes WHERE entity_type = 'company' AND entity_id = 'devries'"), 1);
}

// What the owner would refuse is refused here too, and what only the server records has no value
// a caller could give: nothing is stored.
TEST_F(OwnedSettings, ValuesTheOwnerRefusesAreRefused) {
  struct Case {
    const char* key;
    const char* value;
    bool scheme_on_first;
    const char* error_key;
  };
  const Case cases[] = {
      {"kor_enabled", "yes", false, "error.kor.invalid_enabled"},
      {"kor_threshold", "25000.00", false, "error.kor.not_enabled"},
      {"kor_threshold", "veel", true, "error.amount.invalid"},
      {"kor_start_date", "2026-02-30", true, "error.date.invalid"},
      {"integrity_off_amount", "0", false, "error.settings.server_key"},
      {"integrity_last_check", "2099-01-01T00:00:00+00:00", false, "error.settings.server_key"},
      {"monitor.last_backup_status", "ok", false, "error.settings.server_key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    if (c.scheme_on_first) {
      ASSERT_EQ(send("POST", std::string("/api/v1/kor/enable?company_id=") + kCompany, {{"company_id", kCompany}})
                    .status,
                200);
    }
    const std::optional<std::string> before = stored(c.key);
    const HttpResponse refused = save(c.key, c.value);
    // A value the books cannot take is answered as the body reader answers one.
    const bool unprocessable = std::string_view(c.error_key).starts_with("error.amount.") ||
                               std::string_view(c.error_key).starts_with("error.date.");
    EXPECT_EQ(refused.status, unprocessable ? 422 : 400) << refused.body;
    EXPECT_EQ(error_key(refused), c.error_key);
    EXPECT_EQ(stored(c.key), before);
  }
}

}  // namespace settings_owned_keys_test
}  // namespace
}  // namespace brevanto::testing
