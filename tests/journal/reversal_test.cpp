// Reversing and deleting a booking at service level.

#include "journal/reversal.h"
#include "ledger/journals.h"

#include <gtest/gtest.h>

#include "checks/bookings.h"
#include "core/clock.h"
#include "core/error.h"
#include "journal/store.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::DomainError;
using namespace std::chrono_literals;

// Validation refusals by their text, other refusals by their kind.
std::string refusal_of(const std::function<void()>& fn) {
  // Other exception types are not caught here and fail the test by themselves.
  try {
    fn();
  } catch (const DomainError& e) {
    return e.kind() == DomainError::Kind::Validation ? e.text() : std::string(e.what());
  }
  // A call that goes through gives a word no refusal uses, so the caller's comparison fails and
  // shows that nothing was refused.
  return "none";
}

class ReversalTest : public ::testing::Test {
 protected:
  ReversalTest() {
    testing::add_test_companies(storage());
    ledger::create_journal(storage(), {"acme", "MEMO", "Memoriaal", core::JournalType::Memorial});
    testing::add_chart(storage(), "acme", {"4000", "8000"});
  }

  const storage::SqliteStorage& storage() const { return db.storage; }
  std::int64_t count(std::string_view sql) const { return storage::query_int(*storage().acquire(), sql); }

  // Writes through the store rather than the service and returns the number drawn. The first
  // booking in the fixture's database gets 1, on which the texts and queries with number 1 below
  // rely.
  std::int64_t store(const std::string& date) const {
    return create_transaction(storage(), testing::make_booking("acme", date,
                                                               {testing::debit("4000", "121.00", "R1"),
                                                                testing::credit("8000", "121.00")},
                                                               "factuur"));
  }

  // Holds the present at 14 March 2025, 09:00. The reversal takes its date from the clock and not
  // from an argument, so the expected dates depend on this value. Declared before db, it is in
  // place before the database is built and outlives it.
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 9h)};
  testing::TestDb db;
};

TEST_F(ReversalTest, TheReversalSwapsTheSidesTodayAndNamesTheOriginal) {
  const std::int64_t original = store("2025-01-10");
  const Reversal reversal = reverse(storage(), "acme", original, std::nullopt);
  EXPECT_EQ(reversal.original_id, original);
  EXPECT_EQ(reversal.reversal_id, 2);
  EXPECT_EQ(reversal.date, core::Date::from_ymd(2025, 3, 14));
  // Without a reason the description is made from the original's number; with one, as at the end
  // of this test, the reason takes its place.
  EXPECT_EQ(reversal.description, "Storno van boeking #1");

  const auto stored = get_transaction(storage(), "acme", reversal.reversal_id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->reverses_id, original);
  // Year and period follow the reversal's own date, so a booking of January is reversed in period
  // 3.
  EXPECT_EQ(stored->fiscal_year, 2025);
  EXPECT_EQ(stored->period_number, 3);
  ASSERT_EQ(stored->lines.size(), 2u);
  // The lines keep their order and only change sides: the first was the debit on 4000 and is now a
  // credit. The relation goes along, so the reversal counts against the same party.
  EXPECT_EQ(stored->lines[0].debit_credit, core::DebitCredit::Credit);
  EXPECT_EQ(stored->lines[0].description, "Storno \u2014 factuur");
  EXPECT_EQ(stored->lines[0].relation_id, "R1");
  EXPECT_EQ(stored->lines[1].debit_credit, core::DebitCredit::Debit);

  const Reversal with_reason = reverse(storage(), "acme", store("2025-02-01"), "Verkeerde relatie");
  EXPECT_EQ(with_reason.description, "Verkeerde relatie");
}

TEST_F(ReversalTest, ABookingIsReversedOnce) {
  const std::int64_t original = store("2025-01-10");
  const std::int64_t reversal = reverse(storage(), "acme", original, "fout").reversal_id;

  EXPECT_EQ(refusal_of([&] { reverse(storage(), "acme", original, "nogmaals"); }), "error.already_reversed");
  EXPECT_EQ(refusal_of([&] { reverse(storage(), "acme", reversal, std::nullopt); }), "error.cannot_reverse_reversal");
  // Both refused attempts must leave nothing behind: there is still just the original and its one
  // reversal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE reverses_id = 1"), 1);
}

TEST_F(ReversalTest, HeldAndMissingBookingsAreNotReversed) {
  const std::int64_t held = store("2025-01-10");
  // A plain update turns the stored booking into a held one, which reversal has to refuse.
  storage::execute(*storage().acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", held);
  EXPECT_EQ(refusal_of([&] { reverse(storage(), "acme", held, std::nullopt); }), "error.cannot_reverse_unposted");
  // The number exists, but under acme. Asked for under another company it gives the same refusal
  // as a number that does not exist.
  EXPECT_EQ(refusal_of([&] { reverse(storage(), "other", held, std::nullopt); }),
            std::string(DomainError::not_found("Transaction", "1").what()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
}

TEST_F(ReversalTest, DeletingKeepsToTheClosedPeriodRule) {
  const std::int64_t open = store("2025-01-10");
  const std::int64_t closed = store("2025-02-10");
  // The periods come after the bookings, so February can be closed with a booking already in it.
  create_fiscal_periods(storage(), "acme", 2025);
  close_fiscal_period(storage(), "acme", 2025, 2);

  delete_booking(storage(), "acme", open);
  delete_booking(storage(), "acme", 999);  // no such number: nothing to do
  EXPECT_THROW(delete_booking(storage(), "acme", closed), DomainError);
  EXPECT_FALSE(get_transaction(storage(), "acme", open).has_value());
  EXPECT_TRUE(get_transaction(storage(), "acme", closed).has_value());
}

}  // namespace
}  // namespace brevanto::journal
