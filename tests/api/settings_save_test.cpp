// Saving a setting: the company it goes to, the keys only administrators may save, the keys
// and values refused, secrets kept sealed, and config.env kept in step with browser_path.

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "settings_stack.h"
#include "storage/sqlite_storage.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

// The cast, the logins and the path of config.env come from SettingsRoutes. The helpers below read
// the table and the file directly, so a test compares what was really kept with what the reply
// claimed.
class SettingsSave : public SettingsRoutes {
 protected:
  // The query is glued to the path as it stands, so a caller passes its leading question mark too,
  // as in "?company_id=acme".
  HttpResponse save(const std::string& session, const Json& body, const std::string& query = "") const {
    return post_as(session, "/api/v1/settings" + query, body);
  }
  std::optional<std::string> description(const std::string& company, const std::string& key) const {
    return text("SELECT description FROM settings WHERE company_id = '" + company + "' AND key = '" + key + "'");
  }
  // Read in binary so that \r\n and \n stay distinguishable. A file that cannot be opened reads as
  // an empty string, so its absence has to be tested separately.
  std::string config_env() const {
    std::ifstream in(config_env_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(SettingsSave, StoresTheWholeRowAndAnswersTheKey) {
  // The row starts out with a description, so that the save below has one to clear.
  put("default", "ui_density", "compact", "Dichtheid van de schermen");
  const HttpResponse reply = save(bob, {{"key", "ui_density"}, {"value", "comfortable"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"saved","key":"ui_density"})");
  EXPECT_EQ(stored("default", "ui_density"), "comfortable");
  EXPECT_EQ(description("default", "ui_density"), std::nullopt);  // a save without one clears it

  // An empty value is a value: the row stays and holds "", which is not the same as having no row.
  EXPECT_EQ(save(bob, {{"key", "ui_density"}, {"value", ""}, {"description", "Dichtheid"}}).status, 200);
  EXPECT_EQ(stored("default", "ui_density"), "");
  EXPECT_EQ(description("default", "ui_density"), "Dichtheid");
}

TEST_F(SettingsSave, OnlyHoldersOfTheSettingsPermissionSaveAdministratorKeys) {
  struct Case {
    const char* key;
    bool admin_only;
  };
  const Case cases[] = {
      {"smtp_host", true},
      {"backup_keep_count", true},
      {"update_check_url", true},
      {"update_check_enabled", true},
      {"browser_path_extra", true},  // by prefix
      {"company_mode", true},
      {"single_user_mode", true},
      {"ui_density", false},
      {"SMTP_HOST", false},  // case-sensitive
      {"company_mode_x", false},
  };
  // bob goes first on purpose: no row exists yet for the key, so after his refusal an absent row
  // proves that nothing was written. alice's save then shows that the key itself is acceptable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const HttpResponse by_bob = save(bob, {{"key", c.key}, {"value", "by bob"}});
    if (c.admin_only) {
      EXPECT_EQ(by_bob.status, 403);
      EXPECT_EQ(error_of(by_bob), "error.access_denied / error.access_denied.admin_only");
      EXPECT_EQ(stored("default", c.key), std::nullopt);
    } else {
      EXPECT_EQ(by_bob.status, 200);
      EXPECT_EQ(stored("default", c.key), "by bob");
    }
    EXPECT_EQ(save(alice, {{"key", c.key}, {"value", "by alice"}}).status, 200);
    EXPECT_EQ(stored("default", c.key), "by alice");
  }
  // The permission is a session's: no session, no administrator key.
  const HttpResponse anonymous = post("/api/v1/settings", {{"key", "smtp_host"}, {"value", "x"}});
  // A caller without a session gets 401, where bob, who is known but lacks the right, got 403 for
  // the same key.
  EXPECT_EQ(anonymous.status, 401);
}

// A key the server reads from company "default" whatever the request's company is the
// installation's, for holders of "admin.settings" in "default"; a company's own key is part of
// its books, for holders of "ledger.manage" there. A client of the office (Klant) saves neither.
TEST_F(SettingsSave, WhoSavesInstallationKeysAndCompanyKeys) {
  add_user("ann", "secret-3");  // the office's administrator, in both companies
  add_user("kees", "secret-4");
  for (const char* company : {"default", "acme"}) {
    join("ann", company, "Admin");
    join("kees", company, "Klant");
    // kees is linked to both companies, so the refusals expected for him concern the right he
    // lacks and not access to the company.
    link_company(db.storage, user_id("kees"), company);
  }
  const std::string ann = login("ann", "secret-3");
  const std::string kees = login("kees", "secret-4");

  struct Case {
    const char* key;
    bool needs_admin;  // an installation-wide key, or an administrator's key of the company
  };
  const Case keys[] = {
      {"session_duration_hours", true}, {"public_base_url", true},   {"notification_email", true},
      {"base_currency", true},          {"ocr_enabled", true},       {"smtp_host", true},
      {"mailbox_imap_host", true},      {"company_size", true},      {"result_account", false},
      {"document_storage", false},      {"ui_density", false},
  };
  const std::string denied_admin = "error.access_denied / error.access_denied.admin_only";
  const std::string denied_company = "error.permission_denied / error.permission_denied";
  for (const char* company : {"acme", "default"}) {
    for (const Case& k : keys) {
      SCOPED_TRACE(std::string(company) + " " + k.key);
      struct Role {
        const char* name;
        // A reference to the session strings above, which outlive the table.
        const std::string& session;
        std::string refusal;  // empty: saved
      };
      const Role roles[] = {
          {"Admin", ann, ""},
          {"Boekhouder", bob, k.needs_admin ? denied_admin : ""},
          {"Klant", kees, k.needs_admin ? denied_admin : denied_company},
      };
      for (const Role& role : roles) {
        // The value names the role, which makes a refused save recognisable even when the row
        // already exists. For smtp_host ann stores "by Admin"; bob is refused, and the row must
        // not read "by Boekhouder".
        const std::string value = std::string("by ") + role.name;
        const HttpResponse reply = save(role.session, {{"key", k.key}, {"value", value}, {"company_id", company}});
        if (role.refusal.empty()) {
          EXPECT_EQ(reply.status, 200) << role.name << ": " << reply.body;
          EXPECT_EQ(stored(company, k.key), value) << role.name;
        } else {
          // The two refusals differ in status as well as in text: a missing administrator's right
          // gives 403, a missing company right gives 400. With needs_admin false, kees is the one
          // role that gets here.
          EXPECT_EQ(reply.status, k.needs_admin ? 403 : 400) << role.name;
          EXPECT_EQ(error_of(reply), role.refusal) << role.name;
          EXPECT_NE(stored(company, k.key), value) << role.name;
        }
      }
    }
  }
}

// Even alice, who may save administrator keys, is refused here. The count spans all companies, so
// a row stored under another company would show up too.
TEST_F(SettingsSave, TheMasterKeyIsNoSetting) {
  const HttpResponse reply = save(alice, {{"key", "integrations_master_key"}, {"value", "AAAA"}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(error_of(reply), "error.settings.reserved_key / error.settings.reserved_key");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'integrations_master_key'"), 0);
}

TEST_F(SettingsSave, TheSmtpPasswordIsStoredSealedNeverAnsweredAndUsedByTheMailSender) {
  SmtpSinkOptions options;
  options.password = "sink-pass-7";
  SmtpSink sink(db.dir.path(), options);
  configure_smtp(db.storage, sink, "none", options);
  // A password in clear stands in the row before the save, so the checks below also show that
  // saving replaces it with a sealed one.
  put("default", "smtp_password", "an old password in clear");

  EXPECT_EQ(save(alice, {{"key", "smtp_password"}, {"value", "sink-pass-7"}}).status, 200);
  const std::string sealed = *stored("default", "smtp_password");
  EXPECT_TRUE(sealed.starts_with("enc:")) << sealed;
  // Searching for a part of the password also catches a value that was cut short or merely wrapped
  // in the prefix.
  EXPECT_EQ(sealed.find("sink-pass"), std::string::npos);

  EXPECT_EQ(get_as(alice, "/api/v1/settings/get?key=smtp_password").body, R"({"key":"smtp_password","value":""})");
  const Json listed = body_of(get_as(alice, "/api/v1/settings"));
  const Json& items = listed["items"];
  // The key stays in the list with its value blanked, so the entry has to be found first; the
  // assertion on the iterator guards the dereference after it.
  const auto password = std::find_if(items.begin(), items.end(),
                                     [](const Json& item) { return item["key"] == "smtp_password"; });
  ASSERT_NE(password, items.end());
  EXPECT_EQ((*password)["value"], "");
  // Sending with the password the sink was set up with closes the circle: the sealed row must
  // still yield the clear text to the mail sender.
  const HttpResponse mail =
      post_as(alice, "/api/v1/settings/send-test-email", {{"to", "jan@example.nl"}});
  EXPECT_EQ(mail.status, 200) << mail.body;
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(SettingsSave, BrowserPathKeepsConfigEnvInStepAndRefusesLineBreaks) {
  { std::ofstream(config_env_path, std::ios::binary) << "A=1\n  browser_path=old\n"; }
  // A line break inside the value would start a second line in config.env, here one that reads
  // DATABASE_URL=sqlite:/tmp/other.db. The third value carries a NUL, hence the explicit length of
  // 6: built from the bare literal it would end after "C:/x".
  const std::string refused[] = {"C:/x\nDATABASE_URL=sqlite:/tmp/other.db", "C:/x\rBREVANTO_SINGLE_USER=1",
                                 std::string("C:/x\0y", 6)};
  for (const std::string& value : refused) {
    const HttpResponse reply = save(alice, {{"key", "browser_path"}, {"value", value}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(error_of(reply), "error.settings.invalid_browser_path / error.settings.invalid_browser_path");
  }
  // Checked after all three refusals: neither the row nor the file has changed, so the value is
  // judged before either is written.
  EXPECT_EQ(stored("default", "browser_path"), std::nullopt);
  EXPECT_EQ(config_env(), "A=1\n  browser_path=old\n");

  EXPECT_EQ(save(alice, {{"key", "browser_path"}, {"value", "new"}}).status, 200);
  EXPECT_EQ(stored("default", "browser_path"), "new");
  // The indented line is recognised as the same key and replaced without its indentation. The
  // lines are joined with \r\n and the last one gets no line break, so "A=1\n  browser_path=old\n"
  // becomes exactly this.
  EXPECT_EQ(config_env(), "A=1\r\nbrowser_path=new");

  // Another key, even one that begins the same, leaves the file alone.
  EXPECT_EQ(save(alice, {{"key", "browser_path "}, {"value", "other"}}).status, 200);
  EXPECT_EQ(config_env(), "A=1\r\nbrowser_path=new");
}

TEST_F(SettingsSave, BrowserPathWithoutConfigEnvCreatesNoFile) {
  EXPECT_EQ(save(alice, {{"key", "browser_path"}, {"value", "new"}}).status, 200);
  // The setting is saved all the same. Existence is asked of the file system because config_env()
  // would return "" for a missing file and for an empty one.
  EXPECT_FALSE(std::filesystem::exists(config_env_path));
}

TEST_F(SettingsSave, TheCompanyIsTheBodysElseTheQuerysElseDefault) {
  // A company_id of blanks counts as not given, so the query's "acme" decides. The next save shows
  // that blanks around a real name are trimmed, and the one after it that null without a query
  // falls back to "default".
  EXPECT_EQ(save(bob, {{"key", "ui_density"}, {"value", "q"}, {"company_id", "  "}}, "?company_id=acme").status, 200);
  EXPECT_EQ(stored("acme", "ui_density"), "q");
  EXPECT_EQ(save(bob, {{"key", "ui_density"}, {"value", "b"}, {"company_id", " acme "}}).status, 200);
  EXPECT_EQ(stored("acme", "ui_density"), "b");
  EXPECT_EQ(save(bob, {{"key", "ui_density"}, {"value", "d"}, {"company_id", nullptr}}).status, 200);
  EXPECT_EQ(stored("default", "ui_density"), "d");

  // bob may not use "beta"; an administrator may name any company, but it has to exist.
  const HttpResponse denied = save(bob, {{"key", "ui_density"}, {"value", "x"}, {"company_id", "beta"}});
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(error_of(denied), "error.access_denied / error.access_denied.company");
  const HttpResponse missing = save(alice, {{"key", "notification_email"}, {"value", "x"}, {"company_id", "nope"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(body_of(missing)["error_key"], "error.invalid_company_id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id IN ('beta', 'nope')"), 0);
}

TEST_F(SettingsSave, BodiesThatDoNotFitAreRefusedBeforeAnythingIsStored) {
  // In turn: no key, no value, and a number as value, which is refused rather than turned into
  // "3".
  EXPECT_EQ(save(alice, {{"value", "x"}}).status, 422);
  EXPECT_EQ(save(alice, {{"key", "ui_density"}}).status, 422);
  EXPECT_EQ(save(alice, {{"key", "ui_density"}, {"value", 3}}).status, 422);
  EXPECT_EQ(stored("default", "ui_density"), std::nullopt);
}

// A long read (an audit-file export gathering, say) keeps the snapshot it began in. A setting
// of the same company saved meanwhile reads back as saved at once and after the read ends:
// what the read saw in its older snapshot is never kept for the readers after it.
TEST_F(SettingsSave, ASettingSavedDuringALongReadOfTheCompanyReadsBackAsSaved) {
  ASSERT_EQ(post_as(alice, "/api/v1/companies", {{"id", "klant"}, {"name", "Klant BV"}}).status, 200);
  const auto save_density = [&](const std::string& value) {
    return save(alice, {{"key", "ui_density"}, {"value", value}, {"company_id", "klant"}}).status;
  };
  const auto read_back = [&] {
    return body_of(get_as(alice, "/api/v1/settings/get?key=ui_density&company_id=klant")).value("value", "");
  };
  // Save and read once before the long read starts, so both sides begin from "compact" and a stale
  // answer later on can be told from the new value.
  ASSERT_EQ(save_density("compact"), 200);
  ASSERT_EQ(read_back(), "compact");

  // The steps of the two sides; a side that fails jumps to the end, so neither waits forever.
  struct Steps {
    // The step number never goes down, because reach takes the maximum, and wait_for accepts any
    // step at or past its own. The order is: 1 the read has its snapshot, 2 the new value is
    // saved, 3 the read has looked again, 4 the new value has been read back.
    std::mutex mu;
    std::condition_variable cv;
    int at = 0;
    void reach(int step) {
      {
        std::lock_guard lock(mu);
        at = std::max(at, step);
      }
      cv.notify_all();
    }
    void wait_for(int step) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return at >= step; });
    }
  } steps;
  // Higher than the numbered steps, so reaching it releases a wait for any of them.
  static constexpr int kEnd = 100;
  std::vector<std::string> seen_by_the_read;
  // Declared after steps and seen_by_the_read, so the thread is joined before either is destroyed.
  // Exceptions are caught inside, since one that escaped a thread would end the whole test
  // program.
  std::jthread long_read([&] {
    try {
      // get_setting is given the storage and not conn; the test relies on this scope to have it
      // read inside the transaction opened below.
      const storage::ConnectionScope scope(db.storage);
      auto conn = db.storage.acquire();
      // In SQLite a plain BEGIN takes no snapshot yet; the first SELECT does, so the count must
      // run before step 1 is announced.
      conn->exec("BEGIN");
      storage::query_int(*conn, "SELECT COUNT(*) FROM settings");  // its snapshot begins here
      seen_by_the_read.push_back(storage::get_setting(db.storage, "klant", "ui_density", ""));
      steps.reach(1);
      steps.wait_for(2);
      seen_by_the_read.push_back(storage::get_setting(db.storage, "klant", "ui_density", ""));
      steps.reach(3);
      steps.wait_for(4);
      conn->exec("ROLLBACK");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    steps.reach(kEnd);
  });
  // Locals are destroyed in reverse order, so this one, declared after long_read, releases the
  // thread before the jthread's destructor joins it.
  struct EndsTheRead {  // before the thread is joined, however this side leaves
    Steps& steps;
    ~EndsTheRead() { steps.reach(kEnd); }
  } const ends_the_read{steps};

  steps.wait_for(1);
  EXPECT_EQ(save_density("comfortable"), 200);
  steps.reach(2);
  steps.wait_for(3);
  // The read's transaction is still open here, as its ROLLBACK waits for step 4.
  EXPECT_EQ(read_back(), "comfortable") << "while the read goes on";
  steps.reach(4);
  // The thread touches seen_by_the_read no more once it has reached the end, so the vector can be
  // compared below without a lock.
  steps.wait_for(kEnd);
  EXPECT_EQ(read_back(), "comfortable") << "after the read";
  EXPECT_EQ(seen_by_the_read, (std::vector<std::string>{"compact", "compact"}));  // its own snapshot throughout
}

}  // namespace
}  // namespace brevanto::testing
