// The preview of a listed backup against the live database: row counts of ten tables and the
// debit totals per fiscal year, read from a private copy that is gone after the request.

#include <filesystem>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"
#include "backups_restore_stack.h"
#include "integrations/crypto.h"
#include "storage/migrate.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Sends real backup files through the preview route and compares its answer with the live
// database. The tests write books, back them up with backup_as and, where a difference is wanted,
// change the live side afterwards; delta is the current count less the count in the backup. A
// PrivateSystemTemp set up before a request shows whether that request left a copy behind. This
// list gives both the tables expected in the answer and their order.
const std::vector<std::string> kTables{"transactions", "transaction_lines", "ledger_accounts", "relations",
                                       "journals",     "vat_codes",         "fiscal_periods",  "users",
                                       "approval_rules", "approval_requests"};

class BackupPreview : public BackupRestoreRoutes {
 protected:
  HttpResponse preview(const Json& body) const { return post_as(alice, "/api/v1/settings/backup/preview", body); }
  // The record of one table in a preview answer.
  static Json table(const Json& answer, const std::string& name) {
    for (const Json& t : answer["tables"]) {
      if (t["table"] == name) return t;
    }
    // A table the answer lacks gives a null Json, so comparing one of its members with a number
    // fails the test.
    return Json();
  }
};

TEST_F(BackupPreview, AnIdenticalBackupHasNoDeltasAndLeavesNoTemporaryFile) {
  add_books("default", 3);
  // The second company has ids of its own and another fiscal year: two debits of 7.25 make 14.5
  // for 2024, beside three of 10.00 making 30.0 for 2025. Counts and totals therefore have to span
  // companies.
  add_books("acme", 2, 1, 2024, "7.25");
  const std::string name = backup_as("brevanto_same.db", "geheim");
  // Set up after the backup is written, so that only the preview can put files in it.
  PrivateSystemTemp temp;

  const HttpResponse reply = preview({{"filename", name}, {"password", "geheim"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  std::vector<std::string> members;
  for (const auto& [member, value] : answer.items()) members.push_back(member);
  // Compared as a vector, so the order of the members counts as well as their names.
  EXPECT_EQ(members, (std::vector<std::string>{"filename", "bytes", "modified", "tables", "fiscal_years_backup",
                                               "fiscal_years_current", "secrets_key", "secrets_note"}));
  EXPECT_EQ(answer["filename"], name);
  // The file less its header, the installation key it carries and the tag.
  EXPECT_EQ(answer["bytes"], fs::file_size(backup_dir() / name) - 64 - 32);
  EXPECT_TRUE(answer["modified"].get<std::string>().ends_with("+00:00"));
  ASSERT_EQ(answer["tables"].size(), kTables.size());
  for (std::size_t i = 0; i < kTables.size(); ++i) {
    const Json& t = answer["tables"][i];
    EXPECT_EQ(t["table"], kTables[i]);
    EXPECT_EQ(t["backup"], t["current"]) << kTables[i];
    EXPECT_EQ(t["delta"], 0) << kTables[i];
  }
  EXPECT_EQ(table(answer, "transactions")["current"], 5);
  EXPECT_EQ(answer["fiscal_years_backup"].dump(), "[[2024,14.5],[2025,30.0]]");
  EXPECT_EQ(answer["fiscal_years_backup"], answer["fiscal_years_current"]);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(BackupPreview, CountsAndTotalsFollowEachSide) {
  add_books("default", 120);
  const std::string fewer = backup_as("brevanto_120.db");
  // Ids 121 to 150 exist only on the live side: 30 transactions of two lines each, hence the delta
  // of 60 lines below.
  add_books("default", 30, 121);
  // Unposted lines, amounts with blanks around them and amounts that are no number.
  storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE company_id = 'default' AND id = 121");
  storage::execute(*db.storage.acquire(),
                   "UPDATE transaction_lines SET amount = ' 5.5 ' WHERE company_id = 'default' AND transaction_id = 122");
  storage::execute(*db.storage.acquire(),
                   "UPDATE transaction_lines SET amount = 'tien' WHERE company_id = 'default' AND transaction_id = 123");
  const std::string more = backup_as("brevanto_150.db");

  const Json grown = body_of(preview({{"filename", fewer}}));
  EXPECT_EQ(table(grown, "transactions"), Json({{"table", "transactions"}, {"backup", 120}, {"current", 150}, {"delta", 30}}));
  EXPECT_EQ(table(grown, "transaction_lines")["delta"], 60);
  EXPECT_EQ(grown["fiscal_years_backup"].dump(), "[[2025,1200.0]]");
  // Transaction 121 still counts although it is unposted. Of the 30 new debits 28 keep 10.00,
  // which makes 280; 122 adds 5.5 once its blanks are ignored, and 123 adds nothing instead of
  // failing the request.
  EXPECT_EQ(grown["fiscal_years_current"].dump(), "[[2025,1485.5]]");  // 1200 + 28 * 10 + 5.5 + 0

  // Now the backup is the larger side: 120 live transactions less 150 in the file give -30, so
  // delta has to be signed.
  storage::execute(*db.storage.acquire(), "DELETE FROM transactions WHERE company_id = 'default' AND id > 120");
  const Json shrunk = body_of(preview({{"filename", more}}));
  EXPECT_EQ(table(shrunk, "transactions")["delta"], -30);
  EXPECT_EQ(table(shrunk, "transactions")["backup"], 150);
}

TEST_F(BackupPreview, ABackupOlderThanTheApprovalTablesCountsThemAsEmpty) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO approval_rules (id, company_id, name) VALUES ('r1', 'default', 'Boven 1000')");
  TempDir older;
  {
    // Builds a separate database that stops at the scripts numbered below 50, because the live one
    // already has the approval tables.
    auto old = storage::SqliteStorage::connect("sqlite:" + older.file("old.db").string());
    std::vector<storage::MigrationScript> early;
    for (const auto& script : storage::migration_scripts()) {
      if (script.number < 50) early.push_back(script);
    }
    storage::run_migrations(old, early);
    // Without this check a zero count could come from an empty table instead of a missing one.
    ASSERT_EQ(count_rows(old, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'approval_rules'"), 0);
    backup::write_backup(older.file("old.db"), backup_dir(), 1000, std::nullopt);
  }
  // write_backup chooses the file name itself. The folder holds just this one backup, so the first
  // name found is the right one; another backup made earlier in the test would break that.
  fs::rename(backup_dir() / names_in(backup_dir()).begin()->c_str(), backup_dir() / "brevanto_old.db");

  const HttpResponse reply = preview({{"filename", "brevanto_old.db"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  EXPECT_EQ(table(answer, "approval_rules"), Json({{"table", "approval_rules"}, {"backup", 0}, {"current", 1}, {"delta", 1}}));
  EXPECT_EQ(table(answer, "approval_requests")["backup"], 0);
  // With nothing on the backup side, delta has to equal the current count, whatever that is.
  EXPECT_EQ(table(answer, "approval_requests")["delta"], table(answer, "approval_requests")["current"]);
  EXPECT_EQ(answer["fiscal_years_backup"], Json::array());
}

// Before a restore the preview says which key opens the backup's secrets afterwards: this
// installation's, the one an encrypted backup carries, or neither.
TEST_F(BackupPreview, SaysWhichKeyOpensTheSecretsOfTheBackup) {
  const integrations::MasterKey live = integrations::ensure_master_key(db.storage);
  integrations::MasterKey other = live;
  // One flipped bit is enough to make a different key.
  other[0] ^= 1;
  // The order of these steps matters, since each put replaces the same setting. The first backup
  // has no sealed secret, the second has one under the live key, and the last two have one under
  // the other key.
  const std::string none = backup_as("brevanto_none.db");
  put("default", "smtp_password", integrations::seal_text(live, "smtp-geheim"));
  const std::string here = backup_as("brevanto_here.db");
  put("default", "smtp_password", integrations::seal_text(other, "smtp-geheim"));
  const std::string elsewhere = backup_as("brevanto_elsewhere.db");
  // As the installation whose key is `other` writes it: carrying that key.
  const backup::BackupWritten carried =
      backup::write_backup(database(), backup_dir(), 1000, backup::BackupSealing{"geheim", other});
  fs::rename(carried.path, backup_dir() / "brevanto_carried.db.enc");

  struct Case {
    std::string file;
    std::string secrets_key;
    bool note;
  };
  // The password goes along for the plain backups too, and they still have to answer 200.
  for (const Case& c : {Case{none, "none", false}, Case{here, "this_installation", false},
                        Case{elsewhere, "other", true}, Case{"brevanto_carried.db.enc", "in_backup", true}}) {
    SCOPED_TRACE(c.file);
    const HttpResponse reply = preview({{"filename", c.file}, {"password", "geheim"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body_of(reply)["secrets_key"], c.secrets_key);
    // A note is expected just where this installation's own key does not open the secrets;
    // otherwise the member is there but is not a string.
    EXPECT_EQ(body_of(reply)["secrets_note"].is_string(), c.note) << reply.body;
  }
}

TEST_F(BackupPreview, ACopyThatCannotBeReadCountsNothingAndIsRemovedToo) {
  fs::create_directories(backup_dir());
  // The explicit length of 16 keeps the zero byte that ends the SQLite header; without it the
  // string would stop one byte short. The file thus starts like a database but has no readable
  // pages after that.
  write_bytes(backup_dir() / "brevanto_broken.db", std::string("SQLite format 3\0", 16) + std::string(4000, 'x'));
  PrivateSystemTemp temp;
  const HttpResponse reply = preview({{"filename", "brevanto_broken.db"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // An unreadable copy is not an error for the caller: the answer stays 200, with zero counts and
  // no fiscal years.
  EXPECT_EQ(table(body_of(reply), "users")["backup"], 0);
  EXPECT_EQ(body_of(reply)["fiscal_years_backup"], Json::array());
  EXPECT_TRUE(fs::is_empty(temp.path()));

  // Refusals of the admission rule come before any copy is made.
  EXPECT_EQ(body_of(preview({{"filename", backup_as("brevanto_sealed.db.enc", "geheim")}}))["error_key"],
            "error.backup.password_required");
  EXPECT_EQ(preview({{"filename", "brevanto_missing.db"}}).status, 404);
  EXPECT_EQ(post_as(bob, "/api/v1/settings/backup/preview", {{"filename", "brevanto_broken.db"}}).status, 403);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
}  // namespace brevanto::testing
