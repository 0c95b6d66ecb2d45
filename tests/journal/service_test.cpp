/*
 * Posts, changes and deletes bookings through JournalService and checks both the answer and what
 * the tables hold afterwards. The helpers build one balanced booking, which the tests bend towards
 * the fault they want, and the fixture counts headers, lines and drawn numbers to show that a
 * refusal leaves no trace. A call without a DbTransaction stands on its own; with one, the
 * caller's commit or rollback decides what remains. Tests close a period only after posting into
 * it, since posting there would be refused too. The last test posts from several threads at once
 * through one shared service.
 */
#include "journal/service.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/error.h"
#include "journal/store.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::Date;
using core::Decimal;
using core::DomainError;
using storage::DbTransaction;

// The effective date is 5 March 2024 whatever the period of the booking, so a line's own date may
// differ from that of its header.
core::TransactionLine line(std::int64_t nr, std::string account, core::DebitCredit side, const char* amount) {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = std::move(account);
  l.effective_date = Date::from_ymd(2024, 3, 5);
  l.description = "regel";
  l.amount = Decimal::parse(amount);
  l.debit_credit = side;
  return l;
}

// Balanced unless the two amounts are given differently. The id 777 is there to be ignored: a
// posting draws its own number. The period also serves as the month of the date, so only 1 to 12
// are usable, and the 5th exists in each of them.
core::Transaction booking(int period = 3, const char* debit = "100.00", const char* credit = "100.00") {
  core::Transaction tx;
  tx.company_id = "acme";
  tx.id = 777;
  tx.journal_id = "MEMO";
  tx.description = "huur";
  tx.fiscal_year = 2024;
  tx.period_number = static_cast<std::uint8_t>(period);
  tx.date = Date::from_ymd(2024, static_cast<unsigned>(period), 5);
  tx.lines = {line(1, "4000", core::DebitCredit::Debit, debit), line(2, "1000", core::DebitCredit::Credit, credit)};
  return tx;
}

// The same booking in another fiscal year, dated in that year: its labels name its date's period.
core::Transaction in_year(core::Transaction tx, std::int32_t year) {
  tx.fiscal_year = year;
  tx.date = Date::from_ymd(year, tx.date.month(), tx.date.day());
  return tx;
}

DomainError::Kind kind_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DomainError& e) {
    return e.kind();
  }
  // ADD_FAILURE records the miss without leaving the function, which FAIL could not do here
  // because a value has to be returned. No test expects Internal, so the comparison at the caller
  // fails as well.
  ADD_FAILURE() << "no DomainError";
  return DomainError::Kind::Internal;
}

class JournalServiceTest : public ::testing::Test {
 protected:
  // The pool options are a parameter so that the concurrency fixture can replace the fast ones
  // with the defaults.
  explicit JournalServiceTest(storage::PoolOptions options = testing::fast_pool_options())
      : db(options), service(db.storage) {
    testing::add_test_companies(db.storage);
    create_fiscal_periods(db.storage, "acme", 2024);
    testing::add_chart(db.storage, "acme", {"1000", "4000"}, {"MEMO"});
  }

  const storage::SqliteStorage& storage() const { return db.storage; }
  std::int64_t count(std::string_view sql) const { return storage::query_int(*storage().acquire(), sql); }
  std::int64_t headers() const { return count("SELECT COUNT(*) FROM transactions"); }
  std::int64_t lines() const { return count("SELECT COUNT(*) FROM transaction_lines"); }
  // The last number drawn. COALESCE turns the missing row of an unused sequence into 0.
  std::int64_t sequence() const {
    return count("SELECT COALESCE(MAX(value), 0) FROM sequences WHERE name = 'transaction_id'");
  }
  void close(int period) const { close_fiscal_period(storage(), "acme", 2024, static_cast<std::uint8_t>(period)); }

  // Members are built in the order of declaration, so db has to stand before the service that is
  // built on its storage.
  testing::TestDb db;
  JournalService service;
};

TEST_F(JournalServiceTest, PostStoresUnderTheNextNumber) {
  EXPECT_EQ(service.post_transaction(booking()), 1);
  // A year without period rows is open.
  EXPECT_EQ(service.post_transaction(in_year(booking(), 1999)), 2);

  // Apart from the number, the stored booking must equal the one handed in, lines included.
  core::Transaction expected = booking();
  expected.id = 1;
  EXPECT_EQ(get_transaction(storage(), "acme", 1), expected);
}

TEST_F(JournalServiceTest, RefusedPostingsStoreNothingAndDrawNoNumber) {
  close(3);
  struct Case {
    const char* name;
    core::Transaction tx;
    DomainError::Kind kind;
  };
  core::Transaction empty = booking();
  empty.lines.clear();
  core::Transaction blank_account = booking(4);
  blank_account.lines[0].account_id = "  ";
  // The booking without lines and the second unbalanced one lie in closed March, yet are refused
  // for their own fault, which pins that validation and balance are judged before the period. The
  // blank account and the first unbalanced booking lie in open April, where nothing else could
  // refuse them.
  const std::vector<Case> cases = {
      {"no lines", empty, DomainError::Kind::Validation},
      {"blank account", blank_account, DomainError::Kind::Validation},
      {"unbalanced", booking(4, "100.00", "99.99"), DomainError::Kind::NotBalanced},
      {"unbalanced in a closed period", booking(3, "100.00", "99.99"), DomainError::Kind::NotBalanced},
      {"closed period", booking(3), DomainError::Kind::PeriodClosed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_of([&] { service.post_transaction(c.tx); }), c.kind) << c.name;
  }
  EXPECT_EQ(headers(), 0);
  EXPECT_EQ(lines(), 0);
  EXPECT_EQ(sequence(), 0);
}

// A journal or account outside the company's chart: refused, in a period closed or not,
// before anything is stored or a number drawn; a change likewise keeps the stored booking.
TEST_F(JournalServiceTest, UnknownJournalsAndAccountsAreRefused) {
  close(3);
  const std::int64_t stored_id = service.post_transaction(booking(4));
  struct Case {
    const char* name;
    std::function<core::Transaction(core::Transaction)> change;
    std::string text;
  };
  // Ids are matched exactly: "memo" is not MEMO. The text names all unknown accounts, not just the
  // first, and when the journal is missing too, its key leads and the accounts follow in the same
  // refusal.
  const std::vector<Case> cases = {
      {"unknown journal", [](core::Transaction tx) { tx.journal_id = "NOPE"; return tx; },
       "error.booking.journal_missing|journal_id=NOPE"},
      {"unknown accounts",
       [](core::Transaction tx) {
         tx.lines[0].account_id = "4001";
         tx.lines[1].account_id = "acme";
         return tx;
       },
       "error.booking.account_missing|accounts=4001,acme"},
      {"both", [](core::Transaction tx) { tx.journal_id = "memo"; tx.lines[1].account_id = "1001"; return tx; },
       "error.booking.journal_missing|journal_id=memo&accounts=1001"},
  };
  const auto text_of = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const DomainError& e) {
      return std::string(core::to_string(e.kind())) + " " + e.text();
    }
    return std::string("no refusal");
  };
  for (const Case& c : cases) {
    // Period 3 is closed and period 4 is open. The same text in both shows that the chart is
    // checked before the period.
    for (const int period : {3, 4}) {
      EXPECT_EQ(text_of([&] { service.post_transaction(c.change(booking(period))); }), "Validation " + c.text)
          << c.name << " in period " << period;
    }
    core::Transaction change = c.change(booking(4));
    change.id = stored_id;
    EXPECT_EQ(text_of([&] { service.update_transaction(change); }), "Validation " + c.text) << c.name;
  }
  EXPECT_EQ(headers(), 1);
  // Still the 1 drawn by the stored booking: a refused posting that drew a number first would
  // leave a gap.
  EXPECT_EQ(sequence(), 1);
  core::Transaction kept = booking(4);
  kept.id = stored_id;
  EXPECT_EQ(get_transaction(storage(), "acme", stored_id), kept);
}

TEST_F(JournalServiceTest, ClosedPeriodMessage) {
  close(3);
  try {
    service.post_transaction(booking(3));
    FAIL() << "expected PeriodClosed";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::PeriodClosed);
    EXPECT_EQ(e.year(), 2024);
    EXPECT_EQ(e.period(), 3);
    EXPECT_STREQ(e.what(), "Period 3 of year 2024 is closed - no mutations allowed");
  }
}

TEST_F(JournalServiceTest, UpdateUnderTheClosedPeriodRule) {
  struct Case {
    const char* name;
    int stored_period;
    int new_period;
    int closed_period;  // 0: none
    std::optional<DomainError::Kind> refusal;
  };
  // A change touches the period the booking leaves and the one it enters, and either being closed
  // is enough to refuse it. The last case stays inside one closed period, so an unchanged period
  // is no way round the rule.
  const std::vector<Case> cases = {
      {"both open", 3, 4, 0, std::nullopt},
      {"into a closed period", 3, 4, 4, DomainError::Kind::PeriodClosed},
      {"out of a closed period", 3, 4, 3, DomainError::Kind::PeriodClosed},
      {"inside a closed period", 3, 3, 3, DomainError::Kind::PeriodClosed},
  };
  // Each case in a fiscal year of its own.
  std::int32_t year = 2010;
  for (const Case& c : cases) {
    ++year;
    // The rows are needed for the closing below: closing a period that has no row does nothing,
    // and the change would then go through.
    create_fiscal_periods(storage(), "acme", year);
    core::Transaction stored = in_year(booking(c.stored_period), year);
    stored.id = service.post_transaction(stored);
    if (c.closed_period != 0) close_fiscal_period(storage(), "acme", year, static_cast<std::uint8_t>(c.closed_period));

    core::Transaction changed = in_year(booking(c.new_period, "250", "250"), year);
    changed.id = stored.id;
    changed.description = "gewijzigd";
    if (c.refusal) {
      EXPECT_EQ(kind_of([&] { service.update_transaction(changed); }), *c.refusal) << c.name;
      // Compares the whole booking, so a change that replaced the header or some lines before
      // being refused would show.
      EXPECT_EQ(get_transaction(storage(), "acme", stored.id), stored) << c.name;
    } else {
      service.update_transaction(changed);
      EXPECT_EQ(get_transaction(storage(), "acme", stored.id), changed) << c.name;
    }
  }
}

TEST_F(JournalServiceTest, UpdateValidatesFirst) {
  core::Transaction stored = booking();
  stored.id = service.post_transaction(stored);
  core::Transaction unbalanced = booking(3, "1", "2");
  unbalanced.id = stored.id;
  EXPECT_EQ(kind_of([&] { service.update_transaction(unbalanced); }), DomainError::Kind::NotBalanced);
  EXPECT_EQ(get_transaction(storage(), "acme", stored.id), stored);
}

TEST_F(JournalServiceTest, DeleteUnderTheClosedPeriodRule) {
  const std::int64_t in_closed = service.post_transaction(booking(3));
  const std::int64_t in_open = service.post_transaction(booking(4));
  // The year 1999 has no period rows and therefore counts as open, for deleting as well as for
  // posting.
  const std::int64_t orphan = service.post_transaction(in_year(booking(5), 1999));
  close(3);

  EXPECT_EQ(kind_of([&] { service.delete_transaction("acme", in_closed); }), DomainError::Kind::PeriodClosed);
  EXPECT_TRUE(get_transaction(storage(), "acme", in_closed).has_value());
  // Three bookings of two lines each. A delete that removed lines before checking the period would
  // leave four.
  EXPECT_EQ(lines(), 6);

  service.delete_transaction("acme", in_open);
  service.delete_transaction("acme", orphan);
  service.delete_transaction("acme", 12345);  // no such number: nothing to do
  EXPECT_FALSE(get_transaction(storage(), "acme", in_open).has_value());
  EXPECT_EQ(headers(), 1);
  EXPECT_EQ(lines(), 2);
}

TEST_F(JournalServiceTest, PostInsideACallersTransaction) {
  {
    DbTransaction unit = storage().begin();
    EXPECT_EQ(service.post_transaction(booking(), &unit), 1);
  }  // rolled back
  // The rollback takes the number back along with the rows, which is why the booking further down
  // gets number 1 again.
  EXPECT_EQ(headers(), 0);
  EXPECT_EQ(lines(), 0);

  // Claim an item and book it as one unit; a refused booking leaves the claim to the caller.
  close(3);
  DbTransaction unit = storage().begin();
  storage::execute(unit.conn(), "INSERT INTO journals (company_id, id, description, journal_type) "
                                "VALUES ('acme', 'BANK', 'Bank', 'Bank')");
  EXPECT_EQ(kind_of([&] { service.post_transaction(booking(3), &unit); }), DomainError::Kind::PeriodClosed);
  core::Transaction bad = booking(4);
  // The doubled line number passes the service's checks and fails only in the store, after the
  // posting has begun to write. The posting must then undo its own work and nothing more: the
  // caller's journal row stays, and the counts below find no leftover header or line.
  bad.lines[1].line_nr = 1;  // the store refuses the second line
  EXPECT_EQ(kind_of([&] { service.post_transaction(bad, &unit); }), DomainError::Kind::Storage);
  const std::int64_t id = service.post_transaction(booking(4), &unit);
  unit.commit();

  EXPECT_EQ(id, 1);
  EXPECT_EQ(headers(), 1);
  EXPECT_EQ(lines(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'BANK'"), 1);
}

TEST_F(JournalServiceTest, UpdateAndDeleteInsideACallersTransaction) {
  core::Transaction stored = booking(4);
  stored.id = service.post_transaction(stored);
  core::Transaction changed = booking(5, "1", "1");
  changed.id = stored.id;
  {
    DbTransaction unit = storage().begin();
    service.update_transaction(changed, &unit);
    // Deletes what the line above has just changed in the same unit, so the rollback has two steps
    // to undo.
    service.delete_transaction("acme", stored.id, &unit);
  }  // rolled back
  EXPECT_EQ(get_transaction(storage(), "acme", stored.id), stored);

  close(4);
  DbTransaction unit = storage().begin();
  // The change would move the booking from closed period 4 to open period 5; leaving the closed
  // period is what refuses it.
  EXPECT_EQ(kind_of([&] { service.update_transaction(changed, &unit); }), DomainError::Kind::PeriodClosed);
  EXPECT_EQ(kind_of([&] { service.delete_transaction("acme", stored.id, &unit); }), DomainError::Kind::PeriodClosed);
  // Commits after both refusals, to show that they left no half-done work in the unit for the
  // commit to store.
  unit.commit();
  EXPECT_EQ(get_transaction(storage(), "acme", stored.id), stored);
}

class JournalServiceConcurrencyTest : public JournalServiceTest {
 protected:
  // Threads wait for a pooled connection as long as the server's handlers do.
  JournalServiceConcurrencyTest() : JournalServiceTest(storage::PoolOptions{}) {}
};

TEST_F(JournalServiceConcurrencyTest, EightThreadsPostingGetDistinctNumbersAndEveryLineIsStored) {
  constexpr int kThreads = 8;
  constexpr int kPostings = 1000;
  // One list per thread, all made before the threads start. A thread appends only to its own list,
  // so no lock is needed.
  std::vector<std::vector<std::int64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread's number is captured by value because t moves on while the threads run.
    threads.emplace_back([&, t] {
      // Spreads the threads over the months: threads 0 to 7 post in periods 1 to 8 of 2024, all of
      // them open.
      core::Transaction tx = booking(t % 12 + 1);
      tx.description = "thread " + std::to_string(t);
      for (int i = 0; i < kPostings; ++i) ids[t].push_back(service.post_transaction(tx));
    });
  }
  for (auto& th : threads) th.join();

  std::set<std::int64_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // 8000 distinct numbers of which the lowest is 1 and the highest 8000 leave no room for a gap or
  // a double.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPostings));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kPostings);
  EXPECT_EQ(headers(), kThreads * kPostings);
  EXPECT_EQ(lines(), 2 * kThreads * kPostings);
  // The totals alone would miss one booking with a single line next to another with three, so this
  // counts the lines per booking.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions t WHERE (SELECT COUNT(*) FROM transaction_lines l "
                  "WHERE l.company_id = t.company_id AND l.transaction_id = t.id) <> 2"),
            0);
}

}  // namespace
}  // namespace brevanto::journal
