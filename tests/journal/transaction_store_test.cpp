/*
 * Checks, against a real SQLite database, that bookings and their lines are stored, changed,
 * removed and listed as a unit. The fixture sets up the companies first, because creation for an
 * unknown company fails; the tests then call the store functions and compare the results with a
 * booking built in memory or with row counts read by plain SQL. Expected numbers are literal, so
 * they hold only while a test starts from an empty store and creates its bookings in the written
 * order. The list tests build on the same fixture and add a fixed set of rows whose numbers the
 * expected results refer to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "companies/store.h"
#include "core/error.h"
#include "journal/store.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::Date;
using core::Decimal;
using core::DomainError;
using storage::DbTransaction;
using companies::ensure_company;
using storage::execute;
using storage::PoolOptions;
using storage::query;
using storage::query_int;
using storage::Row;
using storage::SqliteStorage;

// The line number also goes into the description, so a line that comes back in the wrong place or
// under another number differs in more than one field.
core::TransactionLine store_line(std::int64_t nr, std::string account, core::DebitCredit side, const char* amount) {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = Date::from_ymd(2024, 3, 5);
  l.description = "regel " + std::to_string(nr);
  l.amount = Decimal::parse(amount);
  l.debit_credit = side;
  return l;
}

// Gives a booking with one debit and one credit line of equal amount, numbered 1 and 2. Optional
// fields stay unset; a test sets those it is about. Setting lines[1].line_nr to 1 is the way the
// tests below provoke a failure, as it then clashes with the first line.
core::Transaction booking(std::string description, const char* amount = "100.00") {
  core::Transaction tx;
  tx.company_id = "acme";
  tx.id = 99;  // never used: the number comes from the sequence
  tx.journal_id = "MEMO";
  tx.description = std::move(description);
  tx.period_number = 3;
  tx.fiscal_year = 2024;
  tx.date = Date::from_ymd(2024, 3, 5);
  tx.lines = {store_line(1, "1000", core::DebitCredit::Debit, amount), store_line(2, "8000", core::DebitCredit::Credit, amount)};
  return tx;
}

class TransactionStoreTest : public ::testing::Test {
 protected:
  // Runs anew for each test, since gtest builds a fresh fixture object every time. The second
  // company is there to show that numbers and rows of one company stay apart from those of
  // another.
  TransactionStoreTest() {
    testing::add_test_companies(db.storage);
    companies::ensure_company(db.storage, "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  // The acquired connection is a temporary that lives until the return statement ends, so the
  // helper holds none between two checks.
  std::int64_t count(std::string_view sql) const { return query_int(*storage().acquire(), sql); }
  // Counts across companies: in the list tests the result is 6, five bookings of acme and one of
  // other.
  std::int64_t headers() const { return count("SELECT COUNT(*) FROM transactions"); }
  std::int64_t lines() const { return count("SELECT COUNT(*) FROM transaction_lines"); }

  testing::TestDb db;
};

TEST_F(TransactionStoreTest, CreateNumbersFromTheSequenceAndReadsBackWithLines) {
  EXPECT_EQ(create_transaction(storage(), booking("eerste")), 1);
  core::Transaction second = booking("tweede");
  // The braces copy both lines before the vector is overwritten. With the next statement the
  // numbers become 7 and 1, so reading back must give 1 and then 7: sorted, with the gap kept and
  // nothing renumbered.
  second.lines = {second.lines[1], second.lines[0]};  // read back in line order
  second.lines[0].line_nr = 7;
  EXPECT_EQ(create_transaction(storage(), second), 2);

  const auto read = get_transaction(storage(), "acme", 2);
  ASSERT_TRUE(read.has_value());
  core::Transaction expected = second;
  // The booking was passed in with id 99; apart from the line order, the number drawn is the only
  // difference expected after reading back.
  expected.id = 2;
  std::sort(expected.lines.begin(), expected.lines.end(),
            [](const auto& a, const auto& b) { return a.line_nr < b.line_nr; });
  EXPECT_EQ(*read, expected);
  EXPECT_FALSE(get_transaction(storage(), "acme", 3).has_value());
  // Must come before the creation for the other company below, which is given number 1 there and
  // would make this lookup succeed.
  EXPECT_FALSE(get_transaction(storage(), "other", 1).has_value());
  // Each company has its own sequence.
  core::Transaction foreign = booking("ander bedrijf");
  foreign.company_id = "other";
  EXPECT_EQ(create_transaction(storage(), foreign), 1);
}

TEST_F(TransactionStoreTest, OptionalFieldsRoundTrip) {
  // One row per round trip. An unset currency is expected to be stored as EUR and still read back
  // as unset, which is why the stored text has a field of its own.
  struct Case {
    std::optional<std::string> currency;
    std::optional<Decimal> exchange_rate;
    std::optional<std::int64_t> reverses_id;
    std::optional<Decimal> base_amount;
    std::optional<std::string> text;  // doc_ref, relation_id and invoice_ref
    std::string stored_currency;
  };
  // The cases run in order in one database: the first gets number 1, which the second then names
  // as the booking it reverses.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "EUR"},
      {"USD", Decimal::parse("1.0850"), 1, Decimal::parse("108.50"), "F-2024-001", "USD"},
  };
  for (const Case& c : cases) {
    core::Transaction tx = booking("opties");
    tx.currency = c.currency;
    tx.exchange_rate = c.exchange_rate;
    tx.reverses_id = c.reverses_id;
    for (auto& l : tx.lines) {
      l.base_amount = c.base_amount;
      l.doc_ref = l.relation_id = l.invoice_ref = c.text;
    }
    const std::int64_t id = create_transaction(storage(), tx);
    tx.id = id;
    EXPECT_EQ(get_transaction(storage(), "acme", id), tx);
    // Reads the column directly, because get_transaction does not show the EUR that was filled in.
    // If no row matched, the callback would not run and the empty optional would differ from the
    // expected text.
    std::optional<std::string> stored;
    query(*storage().acquire(), "SELECT currency FROM transactions WHERE company_id = 'acme' AND id = ?1",
          [&](const Row& row) { stored = row.text("currency"); }, id);
    EXPECT_EQ(stored, c.stored_currency);
  }
}

// The number is drawn for good even though the booking fails: the first attempt uses up 1, so the
// next booking gets 2. Gaps in the numbering are therefore normal. Compare
// InsideACallersTransaction, where the number does come back.
TEST_F(TransactionStoreTest, FailedCreationLeavesNoHeaderNoLineAndSpendsItsNumber) {
  core::Transaction bad = booking("dubbel regelnummer");
  bad.lines[1].line_nr = 1;
  // Caught by hand instead of with EXPECT_THROW, since both the kind and the SQLite message inside
  // the error are checked.
  try {
    create_transaction(storage(), bad);
    FAIL() << "expected a storage error";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
    EXPECT_NE(e.text().find("UNIQUE constraint failed"), std::string::npos) << e.text();
  }
  EXPECT_EQ(headers(), 0);
  EXPECT_EQ(lines(), 0);
  EXPECT_EQ(create_transaction(storage(), booking("goed")), 2);
}

// The booking is valid except for its company, which the fixture does not add, so the refusal can
// only be about that.
TEST_F(TransactionStoreTest, CreationForAnUnknownCompanyIsRefusedByTheTrigger) {
  core::Transaction tx = booking("niemand");
  tx.company_id = "ghost";
  try {
    create_transaction(storage(), tx);
    FAIL() << "expected a storage error";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
  }
  EXPECT_EQ(headers(), 0);
}

TEST_F(TransactionStoreTest, EmptyLineListStoresTheHeaderAlone) {
  core::Transaction tx = booking("kop");
  tx.lines.clear();
  const std::int64_t id = create_transaction(storage(), tx);
  EXPECT_EQ(headers(), 1);
  EXPECT_EQ(lines(), 0);
  // A header without lines must still be found; a read that reached the header only through a join
  // with its lines would return nothing here.
  EXPECT_TRUE(get_transaction(storage(), "acme", id)->lines.empty());
}

TEST_F(TransactionStoreTest, UpdateReplacesHeaderAndAllLines) {
  core::Transaction tx = booking("drie regels");
  tx.currency = "USD";
  // No booking 5 exists, and the creation is still expected to succeed.
  tx.reverses_id = 5;
  tx.lines.push_back(store_line(3, "1300", core::DebitCredit::Debit, "0"));
  tx.id = create_transaction(storage(), tx);

  core::Transaction changed = booking("twee regels", "40.5");
  changed.id = tx.id;
  changed.journal_id = "BANK";
  changed.fiscal_year = 2025;
  changed.period_number = 1;
  changed.date = Date::from_ymd(2025, 1, 2);
  update_transaction(storage(), changed);

  core::Transaction expected = changed;
  expected.reverses_id = 5;  // not changed by an update
  EXPECT_EQ(get_transaction(storage(), "acme", tx.id), expected);
  EXPECT_EQ(lines(), 2);
  // The new version has no currency, so the stored USD must give way to the EUR default instead of
  // being kept as the reversal reference is.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE currency = 'EUR'"), 1);
}

// An update does not report a missing booking by itself. With lines it fails on them; without
// lines it changes no row and returns normally, so callers who need to know must look the booking
// up first.
TEST_F(TransactionStoreTest, UpdateOfAMissingTransaction) {
  core::Transaction missing = booking("bestaat niet");
  missing.id = 42;
  EXPECT_THROW(update_transaction(storage(), missing), DomainError);  // its lines have no header
  missing.lines.clear();
  EXPECT_NO_THROW(update_transaction(storage(), missing));
  EXPECT_EQ(headers(), 0);
  EXPECT_EQ(lines(), 0);
}

// The clash is in the lines, yet the comparison covers the whole booking: the new description must
// be undone too, and the replaced lines must be back.
TEST_F(TransactionStoreTest, FailedUpdateKeepsTheStoredVersion) {
  core::Transaction tx = booking("origineel");
  tx.id = create_transaction(storage(), tx);
  core::Transaction bad = booking("kapot");
  bad.id = tx.id;
  bad.lines[1].line_nr = 1;
  EXPECT_THROW(update_transaction(storage(), bad), DomainError);
  EXPECT_EQ(get_transaction(storage(), "acme", tx.id), tx);
}

TEST_F(TransactionStoreTest, DeleteTakesTheLinesAlongAndIsRepeatable) {
  const std::int64_t keep = create_transaction(storage(), booking("blijft"));
  const std::int64_t id = create_transaction(storage(), booking("weg"));
  delete_transaction(storage(), "other", id);  // another company's number: nothing happens
  EXPECT_EQ(headers(), 2);
  delete_transaction(storage(), "acme", id);
  EXPECT_FALSE(get_transaction(storage(), "acme", id).has_value());
  // Two bookings had four lines; the two left belong to the booking that stays.
  EXPECT_EQ(lines(), 2);
  EXPECT_NO_THROW(delete_transaction(storage(), "acme", id));
  EXPECT_TRUE(get_transaction(storage(), "acme", keep).has_value());
}

TEST_F(TransactionStoreTest, NextTransactionIdNeverRepeatsUnderConcurrency) {
  // A database of its own with default pool options, because eight threads compete for connections
  // here and must wait for one instead of failing early.
  testing::TestDb slow_db(PoolOptions{});  // waits for a connection as long as the server does
  testing::add_test_companies(slow_db.storage);
  constexpr int kThreads = 8;
  constexpr int kDraws = 200;
  // Sized before the threads start. Each thread appends to its own inner vector, so no lock is
  // needed; t is captured by value because the loop goes on changing it.
  std::vector<std::vector<std::int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(next_transaction_id(slow_db.storage, "acme", 2024));
    });
  }
  // All threads must have ended before their vectors are read.
  for (auto& th : threads) th.join();
  std::set<std::int64_t> all;
  for (const auto& d : drawn) all.insert(d.begin(), d.end());
  // The set drops duplicates, so 1600 entries from 8 times 200 draws prove that none was repeated.
  // With 1 as the lowest and 1600 as the highest, there is no gap either.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kDraws);
}

TEST_F(TransactionStoreTest, InsideACallersTransaction) {
  {
    // Never committed, so leaving the block rolls everything back.
    DbTransaction db = storage().begin();
    EXPECT_EQ(create_transaction(storage(), booking("teruggedraaid"), &db), 1);
  }  // rolled back: header, lines and the drawn number
  EXPECT_EQ(headers(), 0);
  EXPECT_EQ(lines(), 0);

  DbTransaction db = storage().begin();
  execute(db.conn(),
          "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'KAS', 'Kas', 'Cash')");
  core::Transaction bad = booking("dubbel");
  bad.lines[1].line_nr = 1;
  EXPECT_THROW(create_transaction(storage(), bad, &db), DomainError);
  // Within a caller's transaction the failed creation also gives its number back, so this one gets
  // 1 and not 2 as it would outside.
  const std::int64_t id = create_transaction(storage(), booking("goed"), &db);
  // The counts below run on a connection they acquire themselves, so the rows have to be committed
  // first.
  db.commit();
  // The failed creation took back only its own rows; the caller's row and the good one stay.
  EXPECT_EQ(id, 1);
  EXPECT_EQ(headers(), 1);
  EXPECT_EQ(lines(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'KAS'"), 1);
}

// --- the paged list ---

class TransactionListTest : public TransactionStoreTest {
 protected:
  // Five bookings: numbers 1..5 with descriptions, journals and dates that sort differently.
  TransactionListTest() {
    // Position in this table becomes the booking number: "Zakelijke lunch" is fourth and gets 4. A
    // row inserted in between shifts the numbers that the tests below expect, so add new ones at
    // the end and extend those lists.
    const struct {
      const char* description;
      const char* journal;
      int year;
      int period;
      int day;
    } rows[] = {
        {"Huur maart", "MEMO", 2024, 3, 5},   {"korting 50% actie", "BANK", 2024, 3, 1},
        {"Abonnement", "MEMO", 2024, 4, 20},  {"Zakelijke lunch", "KAS", 2025, 1, 2},
        {"bank 50 kosten", "BANK", 2024, 3, 5},
    };
    for (const auto& r : rows) {
      core::Transaction tx = booking(r.description);
      tx.journal_id = r.journal;
      tx.fiscal_year = r.year;
      tx.period_number = static_cast<std::uint8_t>(r.period);
      tx.date = Date::from_ymd(r.year, r.year == 2025 ? 1 : static_cast<unsigned>(r.period), r.day);
      create_transaction(storage(), tx);
    }
    // Same description as number 1 and also number 1 in its own company. A list that forgot the
    // company condition would count 6 instead of 5.
    core::Transaction foreign = booking("Huur maart");
    foreign.company_id = "other";
    create_transaction(storage(), foreign);
  }

  // Keeps the order of the page, so comparing the result checks sorting as well as selection.
  std::vector<std::int64_t> ids(const TransactionFilter& filter, const core::ListParams& params = {}) const {
    std::vector<std::int64_t> out;
    for (const auto& tx : list_transactions(storage(), "acme", filter, params).items) out.push_back(tx.id);
    return out;
  }
};

TEST_F(TransactionListTest, DefaultsToHighestNumberFirstWithLinesAndTotal) {
  const auto page = list_transactions(storage(), "acme", {}, {});
  EXPECT_EQ(page.total, 5u);
  EXPECT_EQ(page.page, 1u);
  EXPECT_EQ(page.per_page, 50u);
  ASSERT_EQ(page.items.size(), 5u);
  EXPECT_EQ(page.items.front().id, 5);
  EXPECT_EQ(page.items.back().id, 1);
  for (const auto& tx : page.items) EXPECT_EQ(tx.lines.size(), 2u);
}

// Search ignores case and passes LIKE wildcards through: "50%" also finds "bank 50 kosten", which
// has no percent sign, and "h_ur" finds "Huur maart". Both date bounds are inclusive, a missing
// bound leaves that side open, and an empty search text filters nothing.
TEST_F(TransactionListTest, Filters) {
  struct Case {
    const char* name;
    TransactionFilter filter;
    std::vector<std::int64_t> expected;
  };
  TransactionFilter by_journal;
  by_journal.journal_id = "BANK";
  TransactionFilter by_year;
  by_year.fiscal_year = 2025;
  TransactionFilter by_period;
  by_period.period_number = 3;
  TransactionFilter by_year_and_period = by_period;
  by_year_and_period.fiscal_year = 2024;
  TransactionFilter percent;
  percent.search = "50%";  // the sign is a wildcard too
  TransactionFilter wildcard;
  wildcard.search = "h_ur";
  TransactionFilter no_case;
  no_case.search = "HUUR";
  TransactionFilter one_day;
  one_day.date_from = one_day.date_to = Date::from_ymd(2024, 3, 5);
  TransactionFilter from;
  from.date_from = Date::from_ymd(2024, 4, 1);
  TransactionFilter empty_search;
  empty_search.search = "";
  const std::vector<Case> cases = {
      {"journal", by_journal, {5, 2}},
      {"year", by_year, {4}},
      {"period", by_period, {5, 2, 1}},
      {"year and period", by_year_and_period, {5, 2, 1}},
      {"percent sign", percent, {5, 2}},
      {"underscore", wildcard, {1}},
      {"case", no_case, {1}},
      {"one day", one_day, {5, 1}},
      {"from", from, {4, 3}},
      {"empty search", empty_search, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.filter), c.expected) << c.name;
    // The total counts the rows that pass the filter, not all bookings of the company.
    EXPECT_EQ(list_transactions(storage(), "acme", c.filter, {}).total, c.expected.size()) << c.name;
  }
}

TEST_F(TransactionListTest, PostedOnlyLeavesOutUnpostedBookings) {
  // Set by SQL for one booking; the other four show that a created booking counts as posted
  // without further steps.
  execute(*storage().acquire(), "UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = 3");
  TransactionFilter posted;
  posted.posted_only = true;
  // The parentheses around the vector are needed: the macro would otherwise split its arguments at
  // the commas between the braces.
  EXPECT_EQ(ids(posted), (std::vector<std::int64_t>{5, 4, 2, 1}));
  EXPECT_EQ(ids({}), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
}

TEST_F(TransactionListTest, SortColumnsComeFromTheFixedList) {
  // Equal values have no second sort key, so each case compares the sorted values.
  const auto id = [](const core::Transaction& tx) { return std::to_string(tx.id); };
  const auto journal = [](const core::Transaction& tx) { return tx.journal_id; };
  const auto date = [](const core::Transaction& tx) { return tx.date.to_string(); };
  // The key picks what is compared: the number where the order is fully determined, the sorted
  // value itself where two bookings share it, such as BANK for 2 and 5.
  struct Case {
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    std::function<std::string(const core::Transaction&)> key;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // text order: capitals before lower case
      {"description", "asc", id, {"3", "1", "4", "5", "2"}},
      {"description", std::nullopt, id, {"2", "5", "4", "1", "3"}},
      {"journal_id", "asc", journal, {"BANK", "BANK", "KAS", "MEMO", "MEMO"}},
      {"date", "desc", date, {"2025-01-02", "2024-04-20", "2024-03-05", "2024-03-05", "2024-03-01"}},
      {std::nullopt, "asc", id, {"1", "2", "3", "4", "5"}},
      {"id", "ASC", id, {"5", "4", "3", "2", "1"}},  // only lower-case "asc" ascends
      {"amount", "asc", id, {"1", "2", "3", "4", "5"}},  // not in the list: by number
      {"id; DROP TABLE transactions", "asc", id, {"1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    core::ListParams params;
    params.sort_by = c.sort_by;
    params.sort_dir = c.sort_dir;
    std::vector<std::string> got;
    for (const auto& tx : list_transactions(storage(), "acme", {}, params).items) got.push_back(c.key(tx));
    EXPECT_EQ(got, c.expected) << c.sort_by.value_or("-") << " " << c.sort_dir.value_or("-");
  }
  // All six headers are still there, so the SQL text passed as a sort column in the last case was
  // not executed.
  EXPECT_EQ(headers(), 6);
}

TEST_F(TransactionListTest, Paging) {
  struct Case {
    std::uint32_t page;
    std::uint32_t per_page;
    std::vector<std::int64_t> expected;
  };
  // Pages count from 1 and skip (page - 1) * per_page rows: page 3 of size 2 skips 4 and leaves
  // number 1. In the last case the product is about 1.6e19, which exceeds a signed 64-bit integer
  // too, and the result must be an empty page, not an error or a wrapped offset.
  const std::vector<Case> cases = {
      {1, 2, {5, 4}},
      {2, 2, {3, 2}},
      {3, 2, {1}},
      {4, 2, {}},
      {1, 0, {}},
      {4'000'000'000u, 4'000'000'000u, {}},  // an offset far beyond 32 bits
  };
  for (const Case& c : cases) {
    core::ListParams params;
    params.page = c.page;
    params.per_page = c.per_page;
    const auto result = list_transactions(storage(), "acme", {}, params);
    std::vector<std::int64_t> got;
    for (const auto& tx : result.items) got.push_back(tx.id);
    EXPECT_EQ(got, c.expected) << c.page << "/" << c.per_page;
    // Total, page and size are reported as usual even when the page itself is empty.
    EXPECT_EQ(result.total, 5u);
    EXPECT_EQ(result.page, c.page);
    EXPECT_EQ(result.per_page, c.per_page);
  }
}

}  // namespace
}  // namespace brevanto::journal
