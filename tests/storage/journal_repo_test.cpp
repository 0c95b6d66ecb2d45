/*
 * Checks how journals are stored per company: creating, reading, updating, listing and deleting
 * them, and which calls are refused. Each test works through the fixture's storage on two
 * companies, "acme" and "other", so that it can show that a journal id counts only within its
 * company. Refusals arrive as DomainError, whose kind tells a broken storage rule from a
 * validation rule.
 */
#include <gtest/gtest.h>

#include "companies/store.h"
#include "core/error.h"
#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using core::DomainError;
using core::Journal;
using core::JournalType;

class JournalRepoTest : public ::testing::Test {
 protected:
  JournalRepoTest() {
    testing::add_test_companies(storage());
    companies::ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  // Books n transactions on the journal id as given; it does not create that journal.
  void add_transactions(const std::string& company, const std::string& journal, int n) const {
    for (int i = 0; i < n; ++i) {
      core::Transaction tx;
      tx.company_id = company;
      tx.journal_id = journal;
      tx.description = "boeking";
      tx.fiscal_year = 2024;
      storage().create_transaction(tx);
    }
  }

  // GoogleTest builds a new fixture for each test, so journals and transactions from one test do
  // not reach the next.
  testing::TestDb db;
};

TEST_F(JournalRepoTest, CreateGetUpdateAndList) {
  for (const char* id : {"9", "MEMO", "10"}) {
    storage().create_journal({"acme", id, "Dagboek " + std::string(id), JournalType::Memorial});
  }
  storage().create_journal({"other", "MEMO", "Ander", JournalType::Cash});  // same id, other company

  EXPECT_EQ(storage().get_journal("acme", "MEMO"), (Journal{"acme", "MEMO", "Dagboek MEMO", JournalType::Memorial}));
  EXPECT_FALSE(storage().get_journal("acme", "BANK").has_value());

  storage().update_journal({"acme", "MEMO", "Memoriaal", JournalType::Opening});
  EXPECT_EQ(storage().get_journal("acme", "MEMO"), (Journal{"acme", "MEMO", "Memoriaal", JournalType::Opening}));
  EXPECT_EQ(storage().get_journal("other", "MEMO")->description, "Ander");
  // Updating a journal that does not exist is silent, and the read after it shows that no row was
  // inserted either.
  EXPECT_NO_THROW(storage().update_journal({"acme", "NONE", "x", JournalType::Bank}));
  EXPECT_FALSE(storage().get_journal("acme", "NONE").has_value());

  std::vector<std::string> ids;
  for (const auto& j : storage().list_journals("acme")) ids.push_back(j.id);
  // Ids compare as strings: "10" comes before "9" because '1' sorts before '9', and digits sort
  // before letters. The journals were created in another order, so insertion order would fail
  // here.
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "9", "MEMO"}));  // text order
}

TEST_F(JournalRepoTest, EveryJournalTypeRoundTrips) {
  const JournalType types[] = {JournalType::Opening, JournalType::Purchase, JournalType::Sales,
                               JournalType::Bank,    JournalType::Cash,     JournalType::Memorial};
  for (JournalType type : types) {
    // The type's own text serves as the id, which keeps the ids distinct within the one company.
    const Journal journal{"acme", core::to_string(type), "d", type};
    storage().create_journal(journal);
    EXPECT_EQ(storage().get_journal("acme", journal.id), journal);
  }
}

TEST_F(JournalRepoTest, CreateRefusals) {
  storage().create_journal({"acme", "MEMO", "Memoriaal", JournalType::Memorial});
  const std::vector<Journal> refused = {
      {"acme", "MEMO", "tweede", JournalType::Memorial},  // duplicate id
      {"ghost", "MEMO", "Memoriaal", JournalType::Memorial},  // no such company
  };
  for (const Journal& journal : refused) {
    try {
      storage().create_journal(journal);
      // ADD_FAILURE records the failure without leaving the test, so the remaining case still
      // runs.
      ADD_FAILURE() << journal.company_id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage) << e.what();
    }
  }
  // The refused duplicate must not have overwritten the first row with "tweede".
  EXPECT_EQ(storage().get_journal("acme", "MEMO")->description, "Memoriaal");
}

TEST_F(JournalRepoTest, DeleteIsRefusedWhileTransactionsUseTheJournal) {
  storage().create_journal({"acme", "MEMO", "Memoriaal", JournalType::Memorial});
  add_transactions("acme", "MEMO", 3);
  add_transactions("other", "BANK", 1);
  try {
    storage().delete_journal("acme", "MEMO");
    FAIL() << "expected a refusal";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Validation);
    EXPECT_EQ(e.text(), "Cannot delete journal 'MEMO': 3 transactions exist");
  }
  EXPECT_TRUE(storage().get_journal("acme", "MEMO").has_value());

  // Relies on the three "acme" transactions having ids 1 to 3, so they must be added before the
  // one for "other".
  for (std::int64_t id = 1; id <= 3; ++id) storage().delete_transaction("acme", id);
  storage().delete_journal("acme", "MEMO");
  EXPECT_FALSE(storage().get_journal("acme", "MEMO").has_value());
}

TEST_F(JournalRepoTest, OtherCompaniesAndMissingJournalsDoNotBlockTheDelete) {
  storage().create_journal({"acme", "BANK", "Bank", JournalType::Bank});
  // Same journal id under the other company: a check by journal id alone would find 2 transactions
  // and refuse the delete.
  add_transactions("other", "BANK", 2);
  EXPECT_NO_THROW(storage().delete_journal("acme", "BANK"));
  EXPECT_FALSE(storage().get_journal("acme", "BANK").has_value());
  EXPECT_NO_THROW(storage().delete_journal("acme", "NONE"));
}

}  // namespace
}  // namespace brevanto::storage
