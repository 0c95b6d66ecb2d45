// One company of a listed backup restored as a new what-if scenario company beside the live
// books, which stay as they are.

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "backup/backup_test_util.h"
#include "backups_restore_stack.h"
#include "checks/bookings.h"
#include "core/clock.h"
#include "journal/service.h"
#include "storage/text_search.h"
#include "support/company_rows.h"
#include "support/writer_turns.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Restores one company out of a backup through the restore-as-scenario route, then checks the new
// company, the copied rows and the live books. Several tests change the live side between making
// the backup and restoring it, so that rows taken from the wrong side show up in the counts. The
// clock stands still, which lets a test know the scenario's id before it sends the request. These
// are the tables that rows_copied has to report, whether or not the backup has them.
const std::vector<std::string> kCopied{"settings",      "ledger_accounts",        "journals",
                                       "fiscal_years",  "fiscal_periods",         "vat_codes",
                                       "ob_rubriek_mapping", "relations",         "relation_bank_accounts",
                                       "transactions",  "transaction_lines",      "budgets",
                                       "annual_report_texts", "margin_period_totals", "sequences"};

class RestoreAsScenario : public BackupRestoreRoutes {
 protected:
  HttpResponse restore(const Json& body) const {
    return post_as(alice, "/api/v1/settings/backup/restore-as-scenario", body);
  }
  // Rows of the company in one table.
  std::int64_t rows_of(const std::string& table, const std::string& company) const {
    // Table and company are pasted into the SQL as they are, so pass plain test names without
    // quotes.
    return count("SELECT COUNT(*) FROM " + table + " WHERE company_id = '" + company + "'");
  }
  // The company's rows in every table with a company_id, and its companies row.
  std::map<std::string, std::int64_t> rows_everywhere(const std::string& company) const {
    auto rows = testing::company_rows_everywhere(db.storage, company);
    // The companies table is keyed by id instead of company_id, so the helper's count leaves it
    // out and it is added here.
    rows["companies"] = count("SELECT COUNT(*) FROM companies WHERE id = '" + company + "'");
    return rows;
  }
  // Runs SQL on a backup file of the folder, as if the backup had been made so.
  void change_backup(const std::string& name, const std::string& sql) const {
    // Opens the file directly with SQLite, so it works on unencrypted backups only. A failed
    // ASSERT leaves just this helper; the calling test runs on.
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open((backup_dir() / name).c_str(), &file), SQLITE_OK);
    // One call runs all statements in the string, separated by semicolons. The error text belongs
    // to the connection and has to be read before the close.
    EXPECT_EQ(sqlite3_exec(file, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
    sqlite3_close(file);
  }

  // The scenario id ends in this moment, as in default__bak_20250131_140509. Since the clock does
  // not advance, two restores of the same company within one test get the same id.
  core::FixedClock clock{core::Timestamp(std::chrono::seconds(1738332309))};  // 2025-01-31 14:05:09 UTC
};

TEST_F(RestoreAsScenario, TheDefaultCompanyOfTheBackupBecomesAScenarioBesideTheLiveBooks) {
  add_books("default", 4);
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO relations (company_id, id, name) VALUES ('default', 'R1', 'Klant BV')");
  const std::string name = backup_as("brevanto_2025-01-31_14-00.db");
  // Ids 5 and 6 are missing from the backup, so the scenario must have 4 transactions and 8 lines
  // while the live company has 6 and 12.
  add_books("default", 2, 5);  // after the backup: live only
  PrivateSystemTemp temp;

  const HttpResponse reply = restore({{"filename", name}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  const std::string id = "default__bak_20250131_140509";
  std::vector<std::string> members;
  for (const auto& [member, value] : answer.items()) members.push_back(member);
  EXPECT_EQ(members, (std::vector<std::string>{"status", "scenario_id", "parent_company_id", "label",
                                               "source_company_in_backup", "rows_copied"}));
  EXPECT_EQ(answer["status"], "created");
  EXPECT_EQ(answer["scenario_id"], id);
  EXPECT_EQ(answer["parent_company_id"], "default");
  EXPECT_EQ(answer["label"], "Backup " + name);
  EXPECT_EQ(answer["source_company_in_backup"], "default");
  ASSERT_EQ(answer["rows_copied"].size(), kCopied.size());
  for (const std::string& table : kCopied) {
    // The reported numbers are held against the rows really stored under the new id, table by
    // table.
    EXPECT_EQ(answer["rows_copied"][table], rows_of(table, id)) << table;
  }
  EXPECT_EQ(answer["rows_copied"]["transactions"], 4);
  EXPECT_EQ(answer["rows_copied"]["transaction_lines"], 8);
  EXPECT_EQ(answer["rows_copied"]["relations"], 1);
  EXPECT_EQ(rows_of("settings", id), rows_of("settings", "default"));

  // In SQLite joining a NULL with || makes the whole text NULL, so this also proves that none of
  // these columns is NULL. The bar at the end of the expected text means that scenario_created_by
  // is empty.
  EXPECT_EQ(text("SELECT name || '|' || parent_company_id || '|' || is_scenario || '|' || scenario_label || '|' || "
                 "scenario_note || '|' || scenario_created_at || '|' || scenario_created_by FROM companies WHERE id = '" +
                 id + "'"),
            "Mijn Administratie \u2014 Backup " + name + "|default|1|Backup " + name +
                "|Ge\u00efmporteerd uit backup-bestand " + name + "|2025-01-31T14:05:09+00:00|");
  EXPECT_EQ(rows_of("transactions", "default"), 6);  // the live company keeps its own rows
  EXPECT_EQ(rows_of("transaction_lines", "default"), 12);
  // The audit row is filed under the parent company; the scenario appears in it as the entity.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup_restore_as_scenario' AND company_id = "
                  "'default' AND entity_type = 'company' AND entity_id = '" + id + "' AND details = 'from=" + name +
                  " src_company=default'"),
            1);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The scenario's bookings are rows the text index has not taken in yet (the live books' stand in
// it): the searches find them as a scan of the rows does, and again once the index took them in.
TEST_F(RestoreAsScenario, TheSearchesFindTheScenariosBookingsBeforeTheTextIndexTookThemInAndAfter) {
  add_books("default", 3);
  storage::execute(*db.storage.acquire(),
                   "UPDATE transactions SET description = 'zonnepaneel ' || id WHERE company_id = 'default'");
  // Takes in the live rows first, so that the scenario's rows are the only ones outstanding when
  // the index catches up again below.
  storage::catch_up_text_index(db.storage);
  const HttpResponse reply = restore({{"filename", backup_as("brevanto_2025-01-31_14-00.db")}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string id = body_of(reply)["scenario_id"];
  // The order is fixed: once the index has caught up, the state before it cannot be checked any
  // more.
  for (const bool taken_in : {false, true}) {
    SCOPED_TRACE(taken_in ? "taken in" : "not taken in yet");
    if (taken_in) {
      // Three bookings with two lines each give 3 + 6 = 9; a higher number would mean that live
      // rows were still waiting.
      EXPECT_EQ(storage::catch_up_text_index(db.storage), 3 + 6);  // the scenario's bookings and lines
    }
    std::vector<int> listed, found;
    const HttpResponse list = get_as(alice, "/api/v1/transactions?company_id=" + id + "&search=zonnepaneel");
    ASSERT_EQ(list.status, 200) << list.body;
    // Kept in a variable because, before C++23, a range-for over a member of a temporary would
    // read it after its destruction.
    const Json bookings = body_of(list);
    for (const Json& tx : bookings["items"]) listed.push_back(tx["id"].get<int>());
    // The copies keep the transaction numbers of their source. This list gives the highest number
    // first, while the search box below gives the lowest first and writes its ids as strings.
    EXPECT_EQ(listed, (std::vector<int>{3, 2, 1}));
    const HttpResponse box = get_as(alice, "/api/v1/search?company_id=" + id + "&q=zonnepaneel");
    ASSERT_EQ(box.status, 200) << box.body;
    const Json hits = body_of(box);
    for (const Json& hit : hits["results"]) found.push_back(std::stoi(hit["id"].get<std::string>()));
    EXPECT_EQ(found, (std::vector<int>{1, 2, 3}));
  }
}

TEST_F(RestoreAsScenario, ASecondRestoreWithinTheSameSecondIsRefusedAndLeavesNothing) {
  add_books("acme", 3);
  const std::string name = backup_as("brevanto_acme.db");
  const Json body{{"filename", name}, {"source_company_id", "acme"}};
  ASSERT_EQ(restore(body).status, 200);
  add_books("acme", 1, 4);  // a second copy would hold more rows

  // The clock has not moved, so the same id comes out again and meets the company made by the
  // first restore.
  const HttpResponse again = restore(body);
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(body_of(again)["error_key"], "error.already_exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'acme__bak_20250131_140509'"), 1);
  EXPECT_EQ(rows_of("transactions", "acme__bak_20250131_140509"), 3);
}

TEST_F(RestoreAsScenario, ASourceMissingFromTheBackupCreatesNothing) {
  const std::string name = backup_as("brevanto_plain.db");
  const std::int64_t companies = count("SELECT COUNT(*) FROM companies");
  PrivateSystemTemp temp;
  // A source that is named but unknown must not fall back to the default company, which this
  // backup does contain.
  const HttpResponse reply = restore({{"filename", name}, {"source_company_id", "gamma"}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.backup.source_company_not_in_backup");
  EXPECT_EQ(body_of(reply)["error_params"], Json({{"company", "gamma"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(RestoreAsScenario, TablesTheBackupLacksCountZeroAndAMissingParentIsCreated) {
  add_books("beta", 2);
  const std::string name = backup_as("brevanto_old.db");
  // Gives the backup what the live database cannot show: a missing table, and a company delta that
  // exists only in the file.
  change_backup(name,
                "DROP TABLE budgets; UPDATE companies SET name = 'Beta Oud' WHERE id = 'beta'; "
                "INSERT INTO companies (id, name) VALUES ('delta', 'Delta BV');"
                "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('delta', 'MEM', 'M', 'Memorial');");
  const HttpResponse beta = restore({{"filename", name}, {"source_company_id", "beta"}});
  ASSERT_EQ(beta.status, 200) << beta.body;
  // A table missing from the backup is still reported, with 0, so the answer has the same members
  // for older files.
  EXPECT_EQ(body_of(beta)["rows_copied"].size(), kCopied.size());
  EXPECT_EQ(body_of(beta)["rows_copied"]["budgets"], 0);
  EXPECT_EQ(body_of(beta)["rows_copied"]["transactions"], 2);

  const HttpResponse delta = restore({{"filename", name}, {"source_company_id", "delta"}});
  ASSERT_EQ(delta.status, 200) << delta.body;
  // The parent is created with the name the backup gives it, but without books: its one journal
  // goes to the scenario only, as the two counts below show.
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'delta'"), "Delta BV");
  EXPECT_EQ(text("SELECT parent_company_id FROM companies WHERE id = 'delta__bak_20250131_140509'"), "delta");
  EXPECT_EQ(rows_of("journals", "delta"), 0);
  EXPECT_EQ(rows_of("journals", "delta__bak_20250131_140509"), 1);
}

// The copy goes in steps that each give the writer's turn up again: this test is another writer
// that asks for a turn as soon as it has had one, and books into the live company in a turn
// that comes after the scenario's first step and before its last, while the scenario is still
// hidden. The source company is made at run time.
TEST_F(RestoreAsScenario, TheCopyGivesTheWriterUpBetweenItsStepsAndStaysHiddenUntilItsLast) {
  ASSERT_EQ(post_as(alice, "/api/v1/companies", {{"id", "klant"}, {"name", "Klant BV"}}).status, 200);
  add_books("klant", 5);
  db.storage.acquire()->exec(
      "INSERT INTO relations (company_id, id, name) VALUES ('klant', 'R1', 'A');"
      "INSERT INTO sequences (company_id, name, value) VALUES ('klant', 'transaction_id', 5)");
  const std::string name = backup_as("brevanto_klant.db");
  const std::string id = "klant__bak_20250131_140509";

  const journal::JournalService journal(db.storage);
  HttpResponse reply;
  // Also serves as the guard that the booking is made once, as the callback runs on each turn the
  // test gets.
  std::optional<std::int64_t> booked;  // the booking's number
  const auto restoring = [&] { reply = restore({{"filename", name}, {"source_company_id", "klant"}}); };
  // Runs the restore beside this callback, which is handed the open write transaction of each
  // turn.
  const int turns = testing::take_turns_beside(db.storage, restoring, [&](storage::DbTransaction& writer) {
    // A row in scenario_copies marks a copy that is under way. It is there from the first step and
    // gone after the last, so finding it proves that this turn falls between the two.
    if (!booked &&
        storage::query_int(writer.conn(), "SELECT COUNT(*) FROM scenario_copies WHERE company_id = ?1", id) == 1) {
      // While the copy is unfinished the parent's list leaves the scenario out, and asking for it
      // by id is refused with 403.
      EXPECT_EQ(get_as(alice, "/api/v1/scenarios?parent_company_id=klant").body, "[]");
      EXPECT_EQ(get_as(alice, "/api/v1/journals?company_id=" + id).status, 403);
      core::Transaction booking = make_booking("klant", "2025-01-20", {debit("1000", "7.50"), credit("8000", "7.50")},
                                               "tussendoor", "MEM");
      for (core::TransactionLine& line : booking.lines) line.description = "regel";
      try {
        // Posting through the turn's own transaction makes the booking part of this turn instead
        // of needing another one.
        booked = journal.post_transaction(booking, &writer);
      } catch (const std::exception& e) {
        // Reported as a failure here, so that the exception does not leave the callback while the
        // restore may still be running.
        ADD_FAILURE() << e.what();
      }
    }
  });
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Without such a turn the checks inside the callback would never have run and the test would
  // prove nothing.
  ASSERT_TRUE(booked) << "no turn came between the restore's first and last step";
  EXPECT_GE(turns, 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant' AND id = " + std::to_string(*booked)),
            1);
  // The live company now has a sixth transaction; the scenario keeps the five of the backup,
  // although the booking came in the middle of the copy.
  EXPECT_EQ(rows_of("transactions", id), 5);  // as the backup holds them
  EXPECT_EQ(rows_of("transaction_lines", id), 10);
  EXPECT_EQ(rows_of("relations", id), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scenario_copies"), 0);
  const Json listed = body_of(get_as(alice, "/api/v1/scenarios?parent_company_id=klant"));
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], id);
}

// A step that fails takes back every step before it: nothing of the scenario stays.
TEST_F(RestoreAsScenario, AFailingStepLeavesNothingOfTheScenario) {
  add_books("acme", 3);
  // Without a budget row in the backup no copied row would reach the trigger, and the restore
  // would succeed.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
                   "('acme', 2025, '8000', 1, '10')");
  const std::string name = backup_as("brevanto_acme.db");
  // Created after the backup, in the live database only. The WHEN clause lets acme's own budgets
  // through and aborts the first one written for any other company, here the scenario.
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER refuse_copied_budgets BEFORE INSERT ON budgets WHEN NEW.company_id <> 'acme' "
                   "BEGIN SELECT RAISE(ABORT, 'schijf vol'); END");
  const auto acme_before = rows_everywhere("acme");

  const HttpResponse reply = restore({{"filename", name}, {"source_company_id", "acme"}});
  EXPECT_EQ(reply.status, 500) << reply.body;
  EXPECT_EQ(body_of(reply)["error_key"], "error.storage");
  // Covers each table with a company_id and the companies row, so rows of the steps that had
  // already succeeded would show too.
  for (const auto& [table, rows] : rows_everywhere("acme__bak_20250131_140509")) EXPECT_EQ(rows, 0) << table;
  EXPECT_EQ(count("SELECT COUNT(*) FROM scenario_copies"), 0);
  EXPECT_EQ(rows_everywhere("acme"), acme_before);
}

TEST_F(RestoreAsScenario, AnEncryptedBackupIsOpenedWithTheStoredPassword) {
  add_books("default", 1);
  const std::string name = backup_as("brevanto_sealed.db.enc", "geheim");
  // An empty password counts as none given, and no password is stored yet, so the backup cannot be
  // opened.
  EXPECT_EQ(body_of(restore({{"filename", name}, {"password", ""}}))["error_key"], "error.backup.password_required");
  // The same request succeeds once the setting is there: the stored password steps in for the
  // empty one.
  put("default", "backup_encryption_password", "geheim");
  const HttpResponse reply = restore({{"filename", name}, {"password", ""}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["rows_copied"]["transactions"], 1);
  EXPECT_EQ(post_as(bob, "/api/v1/settings/backup/restore-as-scenario", {{"filename", name}}).status, 403);
}

}  // namespace
}  // namespace brevanto::testing
