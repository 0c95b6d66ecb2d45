/*
 * Checks how settings are read and written, each test on a database of its own. A read looks for
 * the company's row, then for that of 'default', and otherwise returns the caller's value. Rows
 * are written by plain SQL as well as by set_setting, because reads have to follow what the table
 * holds, whatever code wrote it.
 */
#include <gtest/gtest.h>

#include "companies/store.h"
#include "core/error.h"
#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using namespace std::chrono_literals;

TEST(GetSetting, TakesTheCompanyThenDefaultThenTheCallersValue) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  companies::ensure_company(db.storage, "beta", "Beta BV");
  db.storage.acquire()->exec(
      "INSERT INTO settings (company_id, key, value) VALUES"
      " ('acme', 'empty_own', ''), ('default', 'empty_own', 'from default'),"
      " ('default', 'shared', 'from default'),"
      " ('acme', 'own', 'acme value'), ('default', 'own', 'default value'),"
      " ('default', 'lower_key', 'found')");
  // An empty stored value counts as found, so 'empty_own' gives "" rather than 'from default'.
  // Matching is case-sensitive: 'LOWER_KEY' misses the row 'lower_key', and 'ACME' misses acme's
  // own row but still reaches default's. An unknown company is no error either.
  const struct {
    const char* company;
    const char* key;
    const char* fallback;
    const char* expected;
  } cases[] = {
      {"acme", "empty_own", "caller", ""},
      {"acme", "shared", "caller", "from default"},
      {"acme", "own", "caller", "acme value"},
      {"beta", "own", "caller", "default value"},
      {"acme", "nowhere", "caller", "caller"},
      {"acme", "nowhere", "", ""},
      {"default", "own", "caller", "default value"},
      {"default", "nowhere", "caller", "caller"},
      {"acme", "LOWER_KEY", "caller", "caller"},
      {"ACME", "own", "caller", "default value"},
      {"no-such-company", "shared", "caller", "from default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_setting(db.storage, c.company, c.key, c.fallback), c.expected) << c.company << " " << c.key;
  }
}

TEST(GetSetting, AnUnavailableDatabaseGivesTheCallersValue) {
  PoolOptions options = testing::fast_pool_options();
  options.max_connections = 1;
  options.acquire_timeout = 20ms;
  testing::TestDb db(options);
  testing::add_test_companies(db.storage);
  execute(*db.storage.acquire(), "INSERT INTO settings (company_id, key, value) VALUES ('default', 'k', 'stored')");
  // Proves the row is readable while the connection is free: the INSERT's temporary gave it back
  // at the end of its statement.
  ASSERT_EQ(get_setting(db.storage, "acme", "k", "caller"), "stored");

  // Keeps the pool's one connection until the test ends, so the reads below cannot get one within
  // 20 ms. They must neither throw nor return the 'stored' value read before.
  PooledConnection held = db.storage.acquire();
  EXPECT_EQ(get_setting(db.storage, "acme", "k", "caller"), "caller");
  EXPECT_EQ(get_setting(db.storage, "default", "k", "caller"), "caller");
}


TEST(GetSetting, CachedValuesFollowEveryCommittedChange) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  const auto read = [&] { return get_setting(db.storage, "acme", "k", "caller"); };
  // No 'k' row exists yet, and this miss must not hide the row inserted next.
  ASSERT_EQ(read(), "caller");

  // Written on a connection of its own, outside any helper of the store.
  execute(*db.storage.acquire(), "INSERT INTO settings (company_id, key, value) VALUES ('default', 'k', 'one')");
  EXPECT_EQ(read(), "one");
  {
    DbTransaction tx = db.storage.begin();
    execute(tx.conn(), "UPDATE settings SET value = 'two' WHERE company_id = 'default' AND key = 'k'");
    EXPECT_EQ(read(), "two");  // the writing transaction reads its own change
    // rolled back here
  }
  // Leaving the block without commit() undid the update, so the 'two' read inside it must not
  // linger.
  EXPECT_EQ(read(), "one");
  {
    DbTransaction tx = db.storage.begin();
    execute(tx.conn(), "INSERT INTO settings (company_id, key, value) VALUES ('acme', 'k', 'own')");
    tx.commit();
  }
  EXPECT_EQ(read(), "own");
  execute(*db.storage.acquire(), "DELETE FROM settings WHERE key = 'k'");
  EXPECT_EQ(read(), "caller");
}

TEST(SetSetting, WritesTheCompanysRowKeepingADescription) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  execute(*db.storage.acquire(),
          "INSERT INTO settings (company_id, key, value, description) VALUES ('acme', 'k', 'old', 'Uitleg')");
  set_setting(*db.storage.acquire(), "acme", "k", "new");
  set_setting(*db.storage.acquire(), "acme", "fresh", "v");
  set_setting(*db.storage.acquire(), "default", "k", "default's");
  std::string rows;
  query(
      *db.storage.acquire(), "SELECT company_id, key, value, description FROM settings WHERE key IN ('k', 'fresh') "
                             "ORDER BY company_id, key",
      [&](const Row& row) {
        // text() refuses NULL, so the empty brackets expected below mean an empty description, not
        // a NULL one.
        rows += row.text("company_id") + " " + row.text("key") + "=" + row.text("value") + " [" +
                row.text("description") + "]; ";
      });
  EXPECT_EQ(rows, "acme fresh=v []; acme k=new [Uitleg]; default k=default's []; ");
  EXPECT_EQ(get_setting(db.storage, "acme", "k", "caller"), "new");
  // Reading accepts an unknown company, writing does not.
  EXPECT_THROW(set_setting(*db.storage.acquire(), "ghost", "k", "v"), core::DomainError);  // no such company
}

}  // namespace
}  // namespace brevanto::storage
