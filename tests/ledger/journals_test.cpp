/*
 * Exercises the journal functions against a SQLite database: creating, reading, updating, listing
 * and deleting, each within one company. The fixture registers its companies before a test body
 * runs, since a journal of an unknown company is refused. Tests change data through the ledger
 * functions and read it back through them, and the delete tests first book transactions, because
 * these decide whether a journal may go. A refusal arrives as a DomainError whose kind tells the
 * cases apart: Storage for a failed insert, Validation for a journal in use, NotFound for a
 * missing one.
 */
#include <gtest/gtest.h>

#include "companies/store.h"
#include "core/error.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "support/test_db.h"

namespace brevanto::ledger {
namespace {

using core::DomainError;
using core::Journal;
using core::JournalType;
using companies::ensure_company;
using storage::SqliteStorage;

class JournalsTest : public ::testing::Test {
 protected:
  // The second company lets tests reuse a journal id across companies and show that one company's
  // data leaves the other's alone.
  JournalsTest() {
    testing::add_test_companies(storage());
    ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  // Books n transactions without lines; a header naming the journal is enough to block its
  // deletion.
  void add_transactions(const std::string& company, const std::string& journal, int n) const {
    for (int i = 0; i < n; ++i) {
      core::Transaction tx;
      tx.company_id = company;
      tx.journal_id = journal;
      tx.description = "boeking";
      tx.fiscal_year = 2024;
      journal::create_transaction(storage(), tx);
    }
  }

  // googletest builds a new fixture object for every test, so each test has its own TestDb and no
  // rows carry over through this member.
  testing::TestDb db;
};

TEST_F(JournalsTest, CreateGetUpdateAndList) {
  for (const char* id : {"9", "MEMO", "10"}) {
    ledger::create_journal(storage(), {"acme", id, "Dagboek " + std::string(id), JournalType::Memorial});
  }
  ledger::create_journal(storage(), {"other", "MEMO", "Ander", JournalType::Cash});  // same id, other company

  // get_journal returns an optional, so a missing journal makes this comparison fail instead of
  // being dereferenced.
  EXPECT_EQ(ledger::get_journal(storage(), "acme", "MEMO"), (Journal{"acme", "MEMO", "Dagboek MEMO", JournalType::Memorial}));
  EXPECT_FALSE(ledger::get_journal(storage(), "acme", "BANK").has_value());

  ledger::update_journal(storage(), {"acme", "MEMO", "Memoriaal", JournalType::Opening});
  EXPECT_EQ(ledger::get_journal(storage(), "acme", "MEMO"), (Journal{"acme", "MEMO", "Memoriaal", JournalType::Opening}));
  EXPECT_EQ(ledger::get_journal(storage(), "other", "MEMO")->description, "Ander");
  // Updating an unknown journal is silent: it neither throws nor inserts a row.
  EXPECT_NO_THROW(ledger::update_journal(storage(), {"acme", "NONE", "x", JournalType::Bank}));
  EXPECT_FALSE(ledger::get_journal(storage(), "acme", "NONE").has_value());

  // Ids compare as text, so "10" comes before "9" because '1' sorts before '9'. The MEMO of the
  // other company must not show up as a second entry.
  std::vector<std::string> ids;
  for (const auto& j : ledger::list_journals(storage(), "acme")) ids.push_back(j.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "9", "MEMO"}));  // text order
}

TEST_F(JournalsTest, EveryJournalTypeRoundTrips) {
  const JournalType types[] = {JournalType::Opening, JournalType::Purchase, JournalType::Sales,
                               JournalType::Bank,    JournalType::Cash,     JournalType::Memorial};
  for (JournalType type : types) {
    // The type's text doubles as the id, which keeps the six journals from colliding within the
    // company.
    const Journal journal{"acme", core::to_string(type), "d", type};
    ledger::create_journal(storage(), journal);
    EXPECT_EQ(ledger::get_journal(storage(), "acme", journal.id), journal);
  }
}

TEST_F(JournalsTest, CreateRefusals) {
  ledger::create_journal(storage(), {"acme", "MEMO", "Memoriaal", JournalType::Memorial});
  const std::vector<Journal> refused = {
      {"acme", "MEMO", "tweede", JournalType::Memorial},  // duplicate id
      {"ghost", "MEMO", "Memoriaal", JournalType::Memorial},  // no such company
  };
  for (const Journal& journal : refused) {
    try {
      ledger::create_journal(storage(), journal);
      // ADD_FAILURE records the failure and lets the loop go on to the next case, where FAIL would
      // leave the test.
      ADD_FAILURE() << journal.company_id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage) << e.what();
    }
  }
  // The refused duplicate must not have overwritten the first journal's description.
  EXPECT_EQ(ledger::get_journal(storage(), "acme", "MEMO")->description, "Memoriaal");
}

TEST_F(JournalsTest, DeleteIsRefusedWhileTransactionsUseTheJournal) {
  ledger::create_journal(storage(), {"acme", "MEMO", "Memoriaal", JournalType::Memorial});
  add_transactions("acme", "MEMO", 3);
  add_transactions("other", "BANK", 1);
  try {
    ledger::delete_journal(storage(), "acme", "MEMO");
    FAIL() << "expected a refusal";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Validation);
    EXPECT_EQ(e.text(), "Cannot delete journal 'MEMO': 3 transactions exist");
  }
  EXPECT_TRUE(ledger::get_journal(storage(), "acme", "MEMO").has_value());

  // The three acme bookings were made first, so their ids are 1 to 3. Once they are gone, the same
  // delete succeeds.
  for (std::int64_t id = 1; id <= 3; ++id) journal::delete_transaction(storage(), "acme", id);
  ledger::delete_journal(storage(), "acme", "MEMO");
  EXPECT_FALSE(ledger::get_journal(storage(), "acme", "MEMO").has_value());
}

TEST_F(JournalsTest, OtherCompaniesDoNotBlockTheDeleteAndAMissingJournalIsNotFound) {
  ledger::create_journal(storage(), {"acme", "BANK", "Bank", JournalType::Bank});
  ledger::create_journal(storage(), {"other", "KAS", "Kas", JournalType::Cash});
  add_transactions("other", "BANK", 2);
  EXPECT_NO_THROW(ledger::delete_journal(storage(), "acme", "BANK"));
  EXPECT_FALSE(ledger::get_journal(storage(), "acme", "BANK").has_value());
  for (const char* id : {"NONE", "BANK", "KAS"}) {  // never made, just deleted, another company's
    try {
      ledger::delete_journal(storage(), "acme", id);
      ADD_FAILURE() << "no refusal of " << id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::NotFound) << id;
    }
  }
  // Asking to delete KAS for acme must leave the journal of that id in the other company.
  EXPECT_TRUE(ledger::get_journal(storage(), "other", "KAS").has_value());
}

}  // namespace
}  // namespace brevanto::ledger
