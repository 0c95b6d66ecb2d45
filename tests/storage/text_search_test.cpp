// The text indexes take in the rows written since, after the commits, in steps of their own; an
// index holds every row up to the highest it holds and none beyond, whatever the writes between,
// so its candidates and the rows beyond it together are every row that matches.

#include "storage/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/pool.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

// Bookings first … last of "acme" with their two lines: "zonnepaneel <n>" on the booking and its
// first line, the second line's document "DOC-<n>".
void add_bookings(const SqliteStorage& storage, std::int64_t first, std::int64_t last) {
  storage.acquire()->exec(
      "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(last) +
      ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT 'acme', i, 'MEMO', 'zonnepaneel ' || i, 3, 2024, '2024-03-05' FROM n;"
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
      "description, doc_ref, amount, debit_credit) "
      "SELECT 'acme', id, s.nr, s.account, date, CASE s.nr WHEN 1 THEN description ELSE 'regel' END, "
      "CASE s.nr WHEN 2 THEN 'DOC-' || id END, '10.00', s.side FROM transactions, "
      "(SELECT 1 AS nr, '4000' AS account, 'Debit' AS side UNION ALL SELECT 2, '1000', 'Credit') s "
      "WHERE company_id = 'acme' AND id BETWEEN " + std::to_string(first) + " AND " + std::to_string(last));
}

struct Books {
  testing::TestDb db;

  Books() {
    testing::add_test_companies(db.storage);
    db.storage.acquire()->exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('acme', '4000', 'Kosten', 'ProfitLoss'), ('acme', '1000', 'Kas', 'Balance');"
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
        "('acme', 'MEMO', 'Memoriaal', 'Memorial')");
  }

  std::int64_t number(const std::string& sql) const { return query_int(*db.storage.acquire(), sql); }

  // The rows a statement answers for the pattern, one "a|b" text each.
  std::vector<std::string> rows(const std::string& sql, const std::string& pattern) const {
    std::vector<std::string> out;
    query(
        *db.storage.acquire(), sql,
        [&](const Row& row) { out.push_back(row.text_at(0).value_or("") + "|" + row.text_at(1).value_or("")); },
        pattern);
    return out;
  }

  // The candidates that the index and the rows beyond it give, filtered as the searches filter
  // them, against a scan of every row.
  void expect_candidates_are_every_match() const {
    for (const std::string text : {"zonnepaneel", "zonnepaneel 3", "zonnebloem", "DOC-2", "ZON-", "regel"}) {
      SCOPED_TRACE(text);
      const std::string pattern = "%" + text + "%";
      EXPECT_EQ(rows("SELECT id, description FROM transactions WHERE rowid IN (SELECT rowid FROM transaction_search "
                     "WHERE description LIKE ?1 UNION ALL " + std::string(kBookingsNotIndexed) +
                         ") AND description LIKE ?1 ORDER BY id",
                     pattern),
                rows("SELECT id, description FROM transactions WHERE description LIKE ?1 ORDER BY id", pattern));
      EXPECT_EQ(rows("SELECT transaction_id, line_nr FROM transaction_lines WHERE rowid IN (SELECT rowid FROM "
                     "transaction_line_search WHERE description LIKE ?1 UNION SELECT rowid FROM "
                     "transaction_line_search WHERE doc_ref LIKE ?1 UNION " + std::string(kLinesNotIndexed) +
                         ") AND (description LIKE ?1 OR doc_ref LIKE ?1) ORDER BY transaction_id, line_nr",
                     pattern),
                rows("SELECT transaction_id, line_nr FROM transaction_lines WHERE description LIKE ?1 OR "
                     "doc_ref LIKE ?1 ORDER BY transaction_id, line_nr",
                     pattern));
    }
  }

  // FTS5's own check that an index holds exactly the texts of its table's rows; throws when not.
  void check_indexes() const {
    db.storage.acquire()->exec(
        "INSERT INTO transaction_search (transaction_search) VALUES ('integrity-check');"
        "INSERT INTO transaction_line_search (transaction_line_search) VALUES ('integrity-check')");
  }
};

TEST(TextIndex, TakesInTheRowsWrittenSinceInStepsOfTheirOwn) {
  Books books;
  const std::int64_t bookings = 2 * kTextIndexStep + 5;
  add_bookings(books.db.storage, 1, bookings);
  const WriteEvents& events = books.db.storage.pool().write_events();
  const std::uint64_t commits = events.commits();
  EXPECT_EQ(catch_up_text_index(books.db.storage), 3 * bookings);
  // A step takes at most kTextIndexStep rows of each table, in a transaction of its own.
  const std::uint64_t steps = events.commits() - commits;
  EXPECT_GE(steps, static_cast<std::uint64_t>((2 * bookings + kTextIndexStep - 1) / kTextIndexStep));
  EXPECT_EQ(books.number("SELECT MAX(id) FROM transaction_search_docsize"),
            books.number("SELECT MAX(rowid) FROM transactions"));
  EXPECT_EQ(books.number("SELECT MAX(id) FROM transaction_line_search_docsize"),
            books.number("SELECT MAX(rowid) FROM transaction_lines"));
  EXPECT_NO_THROW(books.check_indexes());
  books.expect_candidates_are_every_match();

  // With nothing new, a call writes nothing.
  EXPECT_EQ(catch_up_text_index(books.db.storage), 0);
  EXPECT_EQ(events.commits() - commits, steps);
}

// A search reads the index only while the whole file gives it few candidates: few matches in
// the index and few rows past its mark.
TEST(TextIndex, NarrowsASearchOnlyWhileTheFileGivesFewCandidates) {
  Books books;
  add_bookings(books.db.storage, 1, kIndexCandidates + 1);
  const auto narrows = [&](const std::string& text) {
    auto conn = books.db.storage.acquire();
    const std::string pattern = "%" + text + "%";
    return std::pair(index_narrows_bookings(*conn, text, pattern), index_narrows_lines(*conn, text, pattern));
  };
  // Every row past the mark.
  EXPECT_EQ(narrows("zonnepaneel 17"), std::pair(false, false));
  catch_up_text_index(books.db.storage);
  const struct {
    const char* text;
    bool bookings, lines;
  } cases[] = {
      {"zonnepaneel 17", true, true},  // 111 bookings and their first lines
      {"zonnepaneel", false, false},   // every booking and its first line
      {"DOC-", true, false},           // no booking, every second line
      {"zo", false, false},            // no trigram: read by a scan
      {"z%l", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(narrows(c.text), std::pair(c.bookings, c.lines));
  }
}

TEST(TextIndex, HoldsEveryRowUpToTheHighestItHoldsWhateverTheWritesBetween) {
  const struct {
    const char* name;
    const char* change;
  } cases[] = {
      {"texts of rows it holds changed", "UPDATE transactions SET description = 'zonnebloem' WHERE id = 3;"
                                         "UPDATE transaction_lines SET doc_ref = 'ZON-1', description = 'zonnebloem' "
                                         "WHERE transaction_id = 2"},
      {"a row it holds deleted", "DELETE FROM transactions WHERE id = 4"},
      {"the highest row it holds deleted, and new ones after",
       "DELETE FROM transactions WHERE id = 6; DELETE FROM transaction_lines WHERE transaction_id = 5 AND line_nr = 2"},
      {"a row given a rowid within those it holds",
       "DELETE FROM transactions WHERE id = 4; INSERT INTO transactions (rowid, company_id, id, journal_id, "
       "description, period_number, fiscal_year, date) SELECT rowid, 'acme', 40, 'MEMO', 'zonnepaneel 40', 3, 2024, "
       "'2024-03-05' FROM (SELECT MAX(rowid) - 2 AS rowid FROM transactions)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Books books;
    add_bookings(books.db.storage, 1, 6);
    catch_up_text_index(books.db.storage);
    books.db.storage.acquire()->exec(c.change);
    add_bookings(books.db.storage, 7, 8);  // beyond what the indexes hold
    books.expect_candidates_are_every_match();
    catch_up_text_index(books.db.storage);
    EXPECT_NO_THROW(books.check_indexes());
    books.expect_candidates_are_every_match();
  }
}

TEST(TextIndex, NothingIsWrittenIntoAFileThatHasGone) {
  Books books;
  add_bookings(books.db.storage, 1, 2);
  std::filesystem::rename(testing::test_db_file(books.db.dir), books.db.dir.file("moved.db"));
  EXPECT_THROW(catch_up_text_index(books.db.storage), core::DomainError);  // the commit finds it gone
  EXPECT_EQ(catch_up_text_index(books.db.storage), 0);  // and every call after writes nothing
}

}  // namespace
}  // namespace brevanto::storage
