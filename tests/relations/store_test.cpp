/*
 * Checks creating, reading, updating, deleting and listing relations against a test database, with
 * journal bookings added where deletion depends on them. The base fixture supplies the companies,
 * and the derived one adds four relations for the list tests. Relations are identified by company
 * and id together, so several tests repeat an id or a name under a second company. Writes must
 * take effect completely or not at all, and with a caller's transaction the outcome rests with the
 * caller's commit. Bank accounts are also counted directly in their table, because rows left
 * behind without a relation would not show up when reading relations.
 */
#include "relations/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "companies/store.h"
#include "core/error.h"
#include "journal/store.h"
#include "support/test_db.h"

namespace brevanto::relations {
namespace {

using core::BankAccount;
using core::DomainError;
using core::Relation;
using storage::DbTransaction;
using storage::query_int;
using storage::SqliteStorage;

// Fills only the company, id, name and street address; the tests set the optional fields they are
// about.
Relation relation(std::string id, std::string name, std::string city = "Utrecht") {
  Relation r;
  r.company_id = "acme";
  r.id = std::move(id);
  r.name = std::move(name);
  r.street_address = {"Dorpsstraat 1", std::move(city), "1234 AB", "NL"};
  return r;
}

// The order of a relation's bank accounts is not fixed by the store.
Relation sorted(Relation r) {
  // The account number alone settles the order, since one relation cannot hold the same number
  // twice. The relation is taken by value, so the caller's copy keeps its order.
  std::sort(r.bank_accounts.begin(), r.bank_accounts.end(),
            [](const BankAccount& a, const BankAccount& b) { return a.account_nr < b.account_nr; });
  return r;
}

class RelationStoreTest : public ::testing::Test {
 protected:
  RelationStoreTest() {
    testing::add_test_companies(storage());
    // A second company, used to show that ids, searches and references stay within their own
    // company.
    companies::ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }
  std::int64_t bank_rows() const {
    // Counts over all companies and relations, so a test that expects 0 must leave no account
    // anywhere.
    return query_int(*storage().acquire(), "SELECT COUNT(*) FROM relation_bank_accounts");
  }

  testing::TestDb db;
};

TEST_F(RelationStoreTest, FullRelationRoundTrips) {
  Relation full = relation("K001", "Bakkerij de Vries");
  full.contact = "Jan";
  full.telephone = "030-1234567";
  full.fax = "030-7654321";
  full.email = "jan@example.nl";
  full.website = "https://example.nl";
  full.commerce_nr = "12345678";
  full.tax_registration_country = "BE";
  full.tax_ident = "BE0123456789";
  full.postal_address = core::Address{"Postbus 12", "Zeist", "3700 AA", "NL"};
  // One account has a BIC and one has none; the missing one must come back as missing, not as an
  // empty string.
  full.bank_accounts = {{"NL91ABNA0417164300", "ABNANL2A"}, {"NL02RABO0123456789", std::nullopt}};
  create_relation(storage(), full);
  EXPECT_EQ(sorted(*get_relation(storage(), "acme", "K001")), sorted(full));
  // The same id under another company is not found, and an unknown id gives an empty optional
  // rather than an error.
  EXPECT_FALSE(get_relation(storage(), "other", "K001").has_value());
  EXPECT_FALSE(get_relation(storage(), "acme", "K002").has_value());
}

TEST_F(RelationStoreTest, BareRelationRoundTrips) {
  Relation bare = relation("L001", "Leverancier");
  // An address of four empty strings must survive as it is, while the postal address that was
  // never set stays absent.
  bare.street_address = {"", "", "", ""};
  create_relation(storage(), bare);
  const auto read = get_relation(storage(), "acme", "L001");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, bare);
  EXPECT_FALSE(read->postal_address.has_value());
  EXPECT_TRUE(read->bank_accounts.empty());
}

TEST_F(RelationStoreTest, CreateIsAllOrNothing) {
  create_relation(storage(), relation("K001", "Eerste"));
  // Accepted although the id is taken, because the existing K001 belongs to another company.
  Relation elsewhere = relation("K001", "Zelfde code elders");
  elsewhere.company_id = "other";
  create_relation(storage(), elsewhere);
  Relation twice = relation("K002", "Dubbele rekening");
  // The two entries differ in BIC but share the number, and that is enough for a refusal. The
  // relation itself is valid, so its row and the first account have to disappear along with the
  // second.
  twice.bank_accounts = {{"NL91ABNA0417164300", std::nullopt}, {"NL91ABNA0417164300", "ABNANL2A"}};
  for (const Relation& refused : {relation("K001", "Tweede"), twice}) {
    try {
      create_relation(storage(), refused);
      ADD_FAILURE() << refused.id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage) << e.what();
    }
  }
  EXPECT_EQ(get_relation(storage(), "acme", "K001")->name, "Eerste");
  EXPECT_FALSE(relation_exists(storage(), "acme", "K002"));
  EXPECT_EQ(bank_rows(), 0);
}

TEST_F(RelationStoreTest, UpdateReplacesFieldsAndBankAccounts) {
  Relation r = relation("K001", "Oud");
  r.postal_address = core::Address{"Postbus 1", "Zeist", "3700 AA", "NL"};
  r.bank_accounts = {{"NL01", std::nullopt}, {"NL02", std::nullopt}};
  create_relation(storage(), r);

  // Built from scratch instead of from the stored relation: an update writes the whole relation,
  // so what is left out here, such as the postal address, NL01 and NL02, must be gone afterwards.
  Relation changed = relation("K001", "Nieuw", "Amersfoort");
  changed.email = "info@nieuw.nl";
  changed.bank_accounts = {{"NL03", "BIC"}};
  update_relation(storage(), changed);
  EXPECT_EQ(get_relation(storage(), "acme", "K001"), changed);  // no postal address any more

  // An empty list removes the remaining accounts; it does not mean "leave them alone".
  changed.bank_accounts.clear();
  update_relation(storage(), changed);
  EXPECT_TRUE(get_relation(storage(), "acme", "K001")->bank_accounts.empty());
  EXPECT_EQ(bank_rows(), 0);
}

TEST_F(RelationStoreTest, UpdateOfAMissingRelation) {
  Relation missing = relation("X", "Bestaat niet");
  // Without bank accounts the update finds no row to change and passes silently; it does not
  // create the relation.
  EXPECT_NO_THROW(update_relation(storage(), missing));
  missing.bank_accounts = {{"NL01", std::nullopt}};
  EXPECT_THROW(update_relation(storage(), missing), DomainError);  // the account has no relation
  EXPECT_FALSE(relation_exists(storage(), "acme", "X"));
  EXPECT_EQ(bank_rows(), 0);
}

TEST_F(RelationStoreTest, FailedUpdateChangesNothing) {
  Relation r = relation("K001", "Oud");
  r.bank_accounts = {{"NL01", std::nullopt}};
  create_relation(storage(), r);
  Relation bad = relation("K001", "Nieuw");
  // The repeated number makes the update fail, and the comparison below requires both the old name
  // and the old account NL01 to be back.
  bad.bank_accounts = {{"NL02", std::nullopt}, {"NL02", std::nullopt}};
  EXPECT_THROW(update_relation(storage(), bad), DomainError);
  EXPECT_EQ(get_relation(storage(), "acme", "K001"), r);
}

TEST_F(RelationStoreTest, DeleteIsRefusedWhileLinesReferenceTheRelation) {
  Relation r = relation("K001", "Klant");
  r.bank_accounts = {{"NL01", std::nullopt}};
  create_relation(storage(), r);
  create_relation(storage(), relation("K002", "Andere klant"));
  core::Transaction tx;
  tx.company_id = "acme";
  tx.journal_id = "VERK";
  tx.description = "factuur";
  // Three lines in a single booking: the refusal below counts lines, not bookings, and so says 3.
  for (std::int64_t nr = 1; nr <= 3; ++nr) {
    core::TransactionLine line;
    line.line_nr = nr;
    line.account_id = "1300";
    line.relation_id = "K001";
    tx.lines.push_back(line);
  }
  journal::create_transaction(storage(), tx);
  tx.company_id = "other";
  // The other company has no relation K002; the lines merely carry the same id as the one in acme.
  tx.lines[0].relation_id = tx.lines[1].relation_id = tx.lines[2].relation_id = "K002";
  journal::create_transaction(storage(), tx);

  try {
    delete_relation(storage(), "acme", "K001");
    FAIL() << "expected a refusal";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Validation);
    EXPECT_EQ(e.text(), "Cannot delete relation 'K001': 3 transaction lines reference it");
  }
  // The refused deletion must also leave the bank account in place, which this full comparison
  // covers.
  EXPECT_EQ(get_relation(storage(), "acme", "K001"), r);

  delete_relation(storage(), "acme", "K002");  // only another company's lines name K002
  EXPECT_FALSE(relation_exists(storage(), "acme", "K002"));
  // Deleting an unknown id does nothing and raises no error.
  EXPECT_NO_THROW(delete_relation(storage(), "acme", "NONE"));

  // Relies on the company's first booking having the number 1. Once its lines are gone nothing
  // refers to K001 and the deletion goes through.
  journal::delete_transaction(storage(), "acme", 1);
  delete_relation(storage(), "acme", "K001");
  EXPECT_FALSE(relation_exists(storage(), "acme", "K001"));
  EXPECT_EQ(bank_rows(), 0);  // the bank accounts went with it
}

TEST_F(RelationStoreTest, InsideACallersTransaction) {
  {
    // This local name hides the fixture's database, but storage() still reaches it. Leaving the
    // block without a commit rolls back both the creation and the update.
    DbTransaction db = storage().begin();
    Relation r = relation("K001", "Teruggedraaid");
    r.bank_accounts = {{"NL01", std::nullopt}};
    create_relation(storage(), r, &db);
    update_relation(storage(), relation("K001", "Gewijzigd"), &db);
  }
  EXPECT_FALSE(relation_exists(storage(), "acme", "K001"));
  EXPECT_EQ(bank_rows(), 0);

  DbTransaction db = storage().begin();
  create_relation(storage(), relation("K001", "Bewaard"), &db);
  // Needed before the read below, which is made outside this transaction.
  db.commit();
  EXPECT_EQ(get_relation(storage(), "acme", "K001")->name, "Bewaard");
}

class RelationListTest : public RelationStoreTest {
 protected:
  // Names and telephone numbers run in a different order than the ids, so a sort that falls back
  // to the id shows up. The relation of the other company has "Acme" in its name and would appear
  // in the search for "acme" if the company were not filtered.
  RelationListTest() {
    Relation a = relation("R3", "ACME Trading", "Zwolle");
    a.telephone = "020";
    a.bank_accounts = {{"NL03", std::nullopt}};
    Relation b = relation("R1", "Bakker 50% korting", "Arnhem");
    b.telephone = "030";
    b.bank_accounts = {{"NL01", std::nullopt}, {"NL11", "BIC"}};
    Relation c = relation("R2", "Cafe", "Maastricht");
    c.telephone = "010";
    for (const Relation& r : {a, b, c}) create_relation(storage(), r);
    Relation foreign = relation("R9", "Acme elders");
    foreign.company_id = "other";
    create_relation(storage(), foreign);
  }

  // Keeps the order in which the store returned the items, so the same helper serves for search
  // and sorting.
  std::vector<std::string> ids(const std::optional<std::string>& search, const core::ListParams& params = {}) const {
    std::vector<std::string> out;
    for (const auto& r : list_relations(storage(), "acme", search, params).items) out.push_back(r.id);
    return out;
  }
};

TEST_F(RelationListTest, Search) {
  struct Case {
    std::optional<std::string> search;
    std::vector<std::string> expected;
  };
  // No search and an empty search both list everything. In "50%kort" the percent sign stretches
  // over the "% " in "Bakker 50% korting". The last text is looked for as plain data and matches
  // nothing.
  const std::vector<Case> cases = {
      {std::nullopt, {"R1", "R2", "R3"}},
      {"", {"R1", "R2", "R3"}},
      {"acme", {"R3"}},          // case of ASCII letters is ignored
      {"r2", {"R2"}},            // the id matches too
      {"50%kort", {"R1"}},       // a percent sign is a wildcard
      {"'; DELETE FROM relations; --", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.search), c.expected) << c.search.value_or("(none)");
    EXPECT_EQ(list_relations(storage(), "acme", c.search, {}).total, c.expected.size());
  }
  // Three relations of acme plus one of the other company: none was removed by the searches.
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM relations"), 4);
}

TEST_F(RelationListTest, Sorting) {
  struct Case {
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    std::vector<std::string> expected;
  };
  // A column name that is not recognised, such as "Name" with a capital, gives the order by id. No
  // relation here has a contact, yet "desc" still turns the ids around, so the direction holds for
  // that order too.
  const std::vector<Case> cases = {
      {"name", std::nullopt, {"R3", "R1", "R2"}},
      {"name", "desc", {"R2", "R1", "R3"}},
      {"name", "DESC", {"R3", "R1", "R2"}},  // only lower-case "desc" descends
      {"city", std::nullopt, {"R1", "R2", "R3"}},
      {"telephone", "desc", {"R1", "R3", "R2"}},
      {"Name", std::nullopt, {"R1", "R2", "R3"}},
      {"contact", "desc", {"R3", "R2", "R1"}},
      {"id", std::nullopt, {"R1", "R2", "R3"}},
  };
  for (const Case& c : cases) {
    core::ListParams params;
    params.sort_by = c.sort_by;
    params.sort_dir = c.sort_dir;
    EXPECT_EQ(ids(std::nullopt, params), c.expected) << c.sort_by.value_or("-") << " " << c.sort_dir.value_or("-");
  }
}

TEST_F(RelationListTest, EveryListedRelationCarriesItsOwnBankAccounts) {
  const auto page = list_relations(storage(), "acme", std::nullopt, {});
  ASSERT_EQ(page.items.size(), 3u);
  // Items come in id order, so this is R1. Its two accounts may arrive in either order and are
  // sorted first; R3 has just one.
  EXPECT_EQ(sorted(page.items[0]).bank_accounts, (std::vector<BankAccount>{{"NL01", std::nullopt}, {"NL11", "BIC"}}));
  EXPECT_TRUE(page.items[1].bank_accounts.empty());
  EXPECT_EQ(page.items[2].bank_accounts, (std::vector<BankAccount>{{"NL03", std::nullopt}}));
}

TEST_F(RelationListTest, Paging) {
  for (int i = 0; i < 110; ++i) {
    char id[8];
    // Zero padding makes the text order equal the numeric order, and the letter S puts these after
    // R1 to R3. That gives 110 + 3 = 113 relations.
    std::snprintf(id, sizeof id, "S%03d", i);
    create_relation(storage(), relation(id, "Leverancier"));
  }
  core::ListParams params;
  params.page = 2;
  params.per_page = 50;
  const auto page = list_relations(storage(), "acme", std::nullopt, params);
  EXPECT_EQ(page.total, 113u);
  ASSERT_EQ(page.items.size(), 50u);
  // The 50 skipped rows are the three R relations and S000 to S046.
  EXPECT_EQ(page.items.front().id, "S047");  // positions 51 to 100 after R1, R2, R3
  EXPECT_EQ(page.items.back().id, "S096");

  // Page 4 would start after row 150, beyond the 113 rows. In the last pair the offset is close to
  // 1.6e19, too large for a signed 64-bit integer, and must not wrap round to a valid position.
  // The total stays 113 whichever page is asked for.
  for (const auto& [p, per_page] :
       {std::pair<std::uint32_t, std::uint32_t>{4, 50}, {1, 0}, {4'000'000'000u, 4'000'000'000u}}) {
    params.page = p;
    params.per_page = per_page;
    const auto empty = list_relations(storage(), "acme", std::nullopt, params);
    EXPECT_TRUE(empty.items.empty()) << p << "/" << per_page;
    EXPECT_EQ(empty.total, 113u);
  }
}

}  // namespace
}  // namespace brevanto::relations
