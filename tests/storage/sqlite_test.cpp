/*
 * Tests the SQLite wrapper on a database file in a temporary folder: a Connection prepares a
 * Statement, stepping it yields a Row, and columns are read from that by name or position. The
 * helpers execute, query and query_int run the same cycle in one call. Finished statements go back
 * to a cache on the connection, so several tests check that a reused one carries nothing over from
 * its last run. Failures are expected as DomainError with an exact text.
 */
#include "storage/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/error.h"
#include "support/temp_dir.h"

namespace brevanto::storage {
namespace {

using core::DomainError;
using testing::TempDir;

class ConnectionTest : public ::testing::Test {
 protected:
  // The last argument is the limit on cached statements; CachesStatementsUpToTheLimit counts on it
  // being 100.
  ConnectionTest() : conn(dir.file("c.db").string(), std::chrono::milliseconds(100), 100) {}

  // Statements prepared on the connection and not yet finalized (cached or in use).
  int live_statements() {
    // Asks SQLite itself rather than the wrapper, so a statement that was dropped without being
    // finalized is counted too. Passing nullptr starts the walk, and a null result ends it.
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(conn.handle(), s)) {
      ++n;
    }
    return n;
  }

  // Returns the text of the DomainError that fn throws. If fn throws nothing, the test is marked
  // failed and the empty result lets the caller go on; an exception of another type is not caught
  // here.
  std::string error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
      return e.text();
    }
    ADD_FAILURE() << "no DomainError";
    return {};
  }

  // Must stay declared before conn: members are built in this order and destroyed in reverse, so
  // the folder exists before the database opens and the connection closes before the folder goes.
  TempDir dir;
  Connection conn;
};

TEST_F(ConnectionTest, OpensWithWalAndForeignKeys) {
  Statement mode = conn.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.row().text_at(0), "wal");
  // SQLite keeps this switch per connection, not in the file, so it has to be set on each open.
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
}

TEST_F(ConnectionTest, BindsAndReadsEveryKind) {
  conn.exec("CREATE TABLE v (i INTEGER, t TEXT, r REAL, n TEXT, d TEXT, dt TEXT, o TEXT, u INTEGER, b INTEGER)");
  // Decimals and dates are stored as text, which keeps the trailing zero of "10.50". Both nullptr
  // and an empty optional become NULL, and true becomes 1.
  execute(conn, "INSERT INTO v VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", std::int64_t{-42}, "tekst €", 2.5, nullptr,
          core::Decimal::parse("10.50"), core::Date::from_ymd(2024, 2, 9), std::optional<std::string>(),
          std::uint64_t{7}, true);
  int rows = 0;
  query(conn, "SELECT * FROM v", [&](const Row& row) {
    ++rows;
    EXPECT_EQ(row.integer("i"), -42);
    EXPECT_EQ(row.text("t"), "tekst €");
    EXPECT_DOUBLE_EQ(row.real("r"), 2.5);
    EXPECT_TRUE(row.is_null("n"));
    EXPECT_EQ(row.text("d"), "10.50");
    EXPECT_EQ(row.text("dt"), "2024-02-09");
    EXPECT_EQ(row.opt_text("o"), std::nullopt);
    EXPECT_EQ(row.opt_integer("u"), 7);
    EXPECT_EQ(row.integer("b"), 1);
    EXPECT_EQ(row.type("i"), ColumnType::Integer);
    EXPECT_EQ(row.type("t"), ColumnType::Text);
    EXPECT_EQ(row.type("r"), ColumnType::Float);
    // A column that isn't there reads as NULL through type() and the opt_ getters, while text()
    // and integer() throw for it.
    EXPECT_EQ(row.type("missing"), ColumnType::Null);
    EXPECT_FALSE(row.has("missing"));
    EXPECT_EQ(row.opt_text("missing"), std::nullopt);
    EXPECT_EQ(row.column_count(), 9);
    EXPECT_EQ(row.name_at(1), "t");
  });
  // Without this count the checks in the callback would pass unnoticed if it never ran.
  EXPECT_EQ(rows, 1);
}

TEST_F(ConnectionTest, RequiredValuesRefuseMissingAndNull) {
  Statement st = conn.prepare("SELECT NULL AS n, 1 AS one");
  ASSERT_TRUE(st.step());
  const Row row = st.row();
  EXPECT_EQ(error_of([&] { row.text("n"); }), "unexpected NULL in column 'n'");
  EXPECT_EQ(error_of([&] { row.integer("absent"); }), "no column named 'absent' in the result");
  EXPECT_EQ(error_of([&] { row.integer_at(5); }), "no column at position 5 in the result");
}

// Names are read once per run of a statement: any order, the first of two equal names, and a
// cached "SELECT *" that a new column changed.
TEST_F(ConnectionTest, ColumnsAreFoundByNameInAnyOrder) {
  // exec() runs several statements from one string; prepare() refuses that.
  conn.exec("CREATE TABLE t (a INTEGER, b TEXT, c INTEGER); INSERT INTO t VALUES (1, 'x', 3), (4, 'y', 6)");
  std::vector<std::string> seen;
  query(conn, "SELECT * FROM t ORDER BY a", [&](const Row& row) {
    // Column 'c' is read before and after 'a', and 'z' does not exist, so the first row (1, 'x',
    // 3) gives "3" "x" "1" "3" "" "x", or "3x13x".
    seen.push_back(std::to_string(row.integer("c")) + row.text("b") + std::to_string(row.integer("a")) +
                   std::to_string(row.integer("c")) + (row.has("z") ? "z" : "") + row.text("b"));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"3x13x", "6y46y"}));

  Statement twins = conn.prepare("SELECT 1 AS k, 2 AS j, 3 AS k");
  ASSERT_TRUE(twins.step());
  const Row row = twins.row();
  EXPECT_EQ(row.integer("j"), 2);
  EXPECT_EQ(row.integer("k"), 1);
  EXPECT_EQ(row.integer("k"), 1) << "the first column of that name, also when looked up after the second";

  conn.exec("ALTER TABLE t ADD COLUMN d TEXT DEFAULT 'nieuw'");
  std::vector<std::string> added;
  // Same text as the first query, so a cached statement may serve it. SQLite recompiles it after
  // the schema change, and column names remembered from the earlier run would lack 'd'.
  query(conn, "SELECT * FROM t ORDER BY a", [&](const Row& row) { added.push_back(row.text("d") + row.text("b")); });
  EXPECT_EQ(added, (std::vector<std::string>{"nieuwx", "nieuwy"}));
}

TEST_F(ConnectionTest, FailuresCarrySqlitesOwnMessage) {
  conn.exec(
      "CREATE TABLE companies (id TEXT PRIMARY KEY);"
      "CREATE TABLE journals (company_id TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY (company_id, id));"
      "CREATE TRIGGER trg BEFORE INSERT ON journals WHEN NOT EXISTS (SELECT 1 FROM companies WHERE id = "
      "NEW.company_id) BEGIN SELECT RAISE(ABORT, 'company_id does not reference an existing company'); END;"
      "INSERT INTO companies VALUES ('default'); INSERT INTO journals VALUES ('default', 'M');");
  // Each case breaks one rule. Two values for the single ?1 run out of range, and 1 << 63 is one
  // above the largest signed 64-bit integer, so it is refused rather than stored as a negative
  // number.
  const struct {
    std::function<void()> fn;
    std::string text;
  } cases[] = {
      {[&] { execute(conn, "INSERT INTO journals VALUES (?1, ?2)", "default", "M"); },
       "UNIQUE constraint failed: journals.company_id, journals.id"},
      {[&] { execute(conn, "INSERT INTO journals VALUES (?1, ?2)", "nope", "X"); },
       "company_id does not reference an existing company"},
      {[&] { execute(conn, "INSERT INTO journals VALUES (?1, NULL)", "default"); },
       "NOT NULL constraint failed: journals.id"},
      {[&] { conn.prepare("SELEC 1"); }, "near \"SELEC\": syntax error"},
      {[&] { conn.exec("INSERT INTO nowhere VALUES (1)"); }, "no such table: nowhere"},
      {[&] { execute(conn, "SELECT ?1", 1, 2); }, "column index out of range"},
      {[&] { execute(conn, "SELECT ?1", std::uint64_t{1} << 63); },
       "integer 9223372036854775808 is too large for the database"},
      {[&] { conn.prepare("SELECT 1; SELECT 2"); }, "more than one SQL statement in one prepare"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.fn), c.text);
  // Only the row inserted during setup is left, so the three failed inserts stored nothing.
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM journals"), 1);
}

TEST_F(ConnectionTest, CachesStatementsUpToTheLimit) {
  // The value is bound, not written into the text, so three runs share one statement.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(query_int(conn, "SELECT 41 + ?1", 1), 42);
  EXPECT_EQ(live_statements(), 1);

  // The same text nested inside itself needs a second statement; only one is kept.
  query(conn, "SELECT value FROM json_each('[1,2]')",
        [&](const Row&) { query(conn, "SELECT value FROM json_each('[1,2]')", [](const Row&) {}); });
  // One for "SELECT 41 + ?1" and one for the json_each text; the extra copy is finalized on
  // release.
  EXPECT_EQ(live_statements(), 2);

  // Each number makes a new text, 150 in all, so older statements must be finalized to stay at
  // 100.
  for (int i = 0; i < 150; ++i) query_int(conn, "SELECT " + std::to_string(i));
  EXPECT_EQ(live_statements(), 100);
}

TEST_F(ConnectionTest, ReleasedStatementsStartAfresh) {
  conn.exec("CREATE TABLE t (a INTEGER)");
  execute(conn, "INSERT INTO t VALUES (?1)", 1);
  execute(conn, "INSERT INTO t VALUES (?1)", 2);
  {
    // The end of the block releases the statement after one row. The query below has the same
    // text, and without a reset it could carry on at 2 instead of returning 1 and 2.
    Statement st = conn.prepare("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(st.step());  // left half-read
  }
  EXPECT_FALSE(conn.in_transaction());
  std::vector<std::int64_t> seen;
  query(conn, "SELECT a FROM t ORDER BY a", [&](const Row& row) { seen.push_back(row.integer("a")); });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
  // Bindings are cleared: an unbound parameter reads as NULL.
  Statement st = conn.prepare("SELECT ?1 AS p");
  ASSERT_TRUE(st.step());
  EXPECT_TRUE(st.row().is_null("p"));
}

TEST_F(ConnectionTest, ReportsChangesAndTransactionState) {
  // An INTEGER PRIMARY KEY is the rowid itself, so the first insert gets 1.
  conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER)");
  conn.exec("BEGIN");
  EXPECT_TRUE(conn.in_transaction());
  execute(conn, "INSERT INTO t (a) VALUES (?1)", 5);
  EXPECT_EQ(conn.last_insert_rowid(), 1);
  execute(conn, "UPDATE t SET a = a + 1");
  EXPECT_EQ(conn.changes(), 1);
  conn.exec("COMMIT");
  EXPECT_FALSE(conn.in_transaction());
}

TEST(ConnectionOpen, MissingFolderIsNotCreated) {
  TempDir dir;
  // SQLite creates a missing database file but not its folder, so opening has to fail, and the
  // wrapper must not create "absent" on the way.
  const auto path = dir.path() / "absent" / "x.db";
  try {
    Connection conn(path.string(), std::chrono::milliseconds(100), 10);
    FAIL() << "opened";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.text(), "unable to open database file");
  }
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

}  // namespace
}  // namespace brevanto::storage
