// The booking road at service level: booked, looking like a duplicate (and forced past that),
// held by a hard approval rule, and refused with nothing left behind; then changing a booking.

#include "journal/booking.h"
#include "ledger/journals.h"

#include <gtest/gtest.h>

#include <variant>

#include "checks/bookings.h"
#include "core/error.h"
#include "journal/change.h"
#include "journal/store.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::DomainError;
using testing::credit;
using testing::debit;
using testing::make_booking;

// Company "acme" with journals MEMO and VERK, the periods of 2024 and the approver group
// "Controllers" (grp_ctrl).
class BookingTest : public ::testing::Test {
 protected:
  // The journals are created one by one because they need a type, so add_chart is given accounts
  // only. The group has to exist for add_rule, which names grp_ctrl as approver.
  BookingTest() {
    testing::add_test_companies(storage());
    ledger::create_journal(storage(), {"acme", "MEMO", "Memoriaal", core::JournalType::Memorial});
    ledger::create_journal(storage(), {"acme", "VERK", "Verkoop", core::JournalType::Sales});
    testing::add_chart(storage(), "acme", {"1300", "4000"});
    create_fiscal_periods(storage(), "acme", 2024);
    storage::execute(*storage().acquire(),
                     "INSERT INTO groups (id, company_id, name) VALUES ('grp_ctrl', 'acme', 'Controllers')");
  }

  const storage::SqliteStorage& storage() const { return db.storage; }
  std::int64_t count(std::string_view sql) const { return storage::query_int(*storage().acquire(), sql); }
  std::int64_t bookings() const { return count("SELECT COUNT(*) FROM transactions"); }

  // Writes an enabled rule straight into the table, with the id doubling as its name. The trigger
  // is the stored JSON, and mode decides whether a match only asks for approval ("soft") or also
  // keeps the booking unposted ("hard").
  void add_rule(const std::string& id, const std::string& trigger_json, const std::string& mode) const {
    storage::execute(*storage().acquire(),
                     "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode, "
                     "enabled) VALUES (?1, 'acme', ?1, ?2, 'grp_ctrl', ?3, 1)",
                     id, trigger_json, mode);
  }

  // A balanced booking that differs only in date and amount, so two calls with nearby dates look
  // alike to the duplicate check.
  static core::Transaction rent(const std::string& date = "2024-03-15", const std::string& amount = "100.00") {
    return make_booking("acme", date, {debit("4000", amount), credit("1300", amount)}, "huur");
  }

  testing::TestDb db;
};

TEST_F(BookingTest, BookedCarriesTheNumberTheChecksAndTheApproval) {
  const BookOutcome outcome = book(storage(), rent(), false);
  const auto* booked = std::get_if<Booked>(&outcome);
  ASSERT_NE(booked, nullptr);
  EXPECT_EQ(booked->id, 1);
  EXPECT_TRUE(booked->warnings.empty());
  // The first value is the number of approval requests made, the second whether the booking is
  // held. Without rules that is none and not held.
  EXPECT_EQ(booked->approval, (approvals::CreateResult{0, false}));

  // Apart from the id, the stored booking must equal what was sent, lines included.
  core::Transaction expected = rent();
  expected.id = 1;
  EXPECT_EQ(get_transaction(storage(), "acme", 1), expected);
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 1"), 1);
}

TEST_F(BookingTest, ALookalikeIsNotStoredUnlessForced) {
  ASSERT_TRUE(std::holds_alternative<Booked>(book(storage(), rent("2024-03-15"), false)));

  // Two days later with the same amount and description is still close enough to be taken for a
  // duplicate.
  const BookOutcome second = book(storage(), rent("2024-03-17"), false);
  const auto* warning = std::get_if<DuplicateWarning>(&second);
  ASSERT_NE(warning, nullptr);
  const DuplicateCandidate first{1, core::Date::from_ymd(2024, 3, 15), "huur", "MEMO", core::Decimal::parse("100.00")};
  EXPECT_EQ(warning->candidates, std::vector<DuplicateCandidate>{first});
  EXPECT_EQ(bookings(), 1);
  // The sequence still stands at 1, so a booking stopped by the warning uses up no number, and the
  // forced one below gets 2 without a gap.
  EXPECT_EQ(count("SELECT COALESCE(MAX(value), 0) FROM sequences WHERE name = 'transaction_id'"), 1);

  const BookOutcome forced = book(storage(), rent("2024-03-17"), true);
  ASSERT_TRUE(std::holds_alternative<Booked>(forced));
  EXPECT_EQ(std::get<Booked>(forced).id, 2);
  EXPECT_EQ(bookings(), 2);
}

TEST_F(BookingTest, AHardRuleHoldsTheBooking) {
  add_rule("r-soft", R"({"type":"amount_over","amount":"50","side":"debit"})", "soft");
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");

  // The debit of 100.00 is over 50, so the soft rule asks for one approval but the booking is
  // posted at once. The journal is not VERK, so the hard rule stays out of it.
  const BookOutcome soft = book(storage(), rent(), true);
  EXPECT_EQ(std::get<Booked>(soft).approval, (approvals::CreateResult{1, false}));
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 1"), 1);

  // This one matches both rules: two requests are pending, and a single hard match is enough to
  // hold the booking.
  core::Transaction sale = rent("2024-05-01");
  sale.journal_id = "VERK";
  const BookOutcome held = book(storage(), sale, true);
  EXPECT_EQ(std::get<Booked>(held).approval, (approvals::CreateResult{2, true}));
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 2"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending' AND transaction_id = 2"), 2);
}

TEST_F(BookingTest, ARefusedBookingLeavesNothing) {
  // The soft rule would match the 100.00 debit of each booking below, so finding no requests at
  // the end shows they were undone or never made.
  add_rule("r-soft", R"({"type":"amount_over","amount":"50","side":"debit"})", "soft");
  // Only March is closed. The later cases are dated in April, so that they fail for their own
  // reason and not for the period.
  close_fiscal_period(storage(), "acme", 2024, 3);

  struct Case {
    const char* name;
    core::Transaction tx;
    DomainError::Kind kind;
  };
  const std::vector<Case> cases = {
      {"closed period", rent("2024-03-15"), DomainError::Kind::PeriodClosed},
      {"unbalanced", make_booking("acme", "2024-04-02", {debit("4000", "100.00"), credit("1300", "99.99")}),
       DomainError::Kind::NotBalanced},
  };
  for (const Case& c : cases) {
    try {
      book(storage(), c.tx, true);
      ADD_FAILURE() << c.name << ": booked";
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
    }
  }

  // Rules that cannot be read take the posting down with them: nothing is live unapproved.
  storage::execute(*storage().acquire(), "DROP TABLE approval_rules");
  // The booking itself is valid and its period open; only reading the rules fails. The counts
  // below then show that its rows and its number were rolled back.
  EXPECT_THROW(book(storage(), rent("2024-04-15"), true), DomainError);

  EXPECT_EQ(bookings(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests"), 0);
  // COALESCE turns a sequence that has no row yet into 0, so both an absent and an untouched
  // sequence pass.
  EXPECT_EQ(count("SELECT COALESCE(MAX(value), 0) FROM sequences WHERE name = 'transaction_id'"), 0);
}

TEST_F(BookingTest, AChangeEvaluatesTheRulesAgain) {
  core::Transaction tx = rent();
  // Booked before the rule exists, so the booking starts out posted and without requests; what
  // follows comes from the changes alone.
  tx.id = std::get<Booked>(book(storage(), tx, true)).id;
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");

  tx.journal_id = "VERK";
  EXPECT_EQ(change(storage(), tx), (approvals::CreateResult{1, true}));
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 1"), 0);

  // Back in MEMO the hard rule no longer matches: the request from the previous change is
  // cancelled, not deleted, and the booking is posted again.
  tx.journal_id = "MEMO";
  EXPECT_EQ(change(storage(), tx), (approvals::CreateResult{0, false}));
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'cancelled'"), 1);
  EXPECT_EQ(get_transaction(storage(), "acme", 1), tx);
}

}  // namespace
}  // namespace brevanto::journal
