/*
 * Tests the check that warns when a booking repeats an invoice reference of the same relation
 * within the same company. Earlier bookings are stored first, then the booking under test is
 * stored and checked with its own id in the context, so that the check can leave it out. The
 * answer is read from the warning's parameters, which hold the reference, the relation and the ids
 * of the matches, in that order. The failing-query test departs from this and checks a booking
 * that is not stored.
 */
#include "checks/checks/duplicate_invoice.h"

#include <gtest/gtest.h>

#include "checks_fixture.h"

namespace brevanto::checks {
namespace {

using testing::credit;
using testing::debit;
using testing::make_booking;

class DuplicateInvoiceTest : public ChecksTest {
 protected:
  std::int64_t earlier(const std::string& date, const std::string& relation, const std::string& invoice,
                       const std::string& company = "acme") {
    return store(make_booking(company, date, {debit("4000", "10", relation, invoice), credit("1300", "10")}));
  }
  DuplicateInvoiceCheck check;
};

TEST_F(DuplicateInvoiceTest, WindowIsOneYearEachWayInclusive) {
  struct Case {
    const char* other_date;
    bool found;
  };
  // The window is 365 days to either side of 2024-06-15. The leap day of 2024 lies in the earlier
  // half, so the first day inside is 2023-06-16 and not the 15th, while the last one is
  // 2025-06-15.
  const Case cases[] = {{"2023-06-16", true}, {"2023-06-15", false}, {"2025-06-15", true},
                        {"2025-06-16", false}, {"2024-06-15", true}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case with an invoice reference of its own, so the cases do not meet.
    const std::string invoice = "F-" + std::to_string(++n);
    const std::int64_t other = earlier(c.other_date, "R1", invoice);
    const auto warnings =
        post_and_run(check, make_booking("acme", "2024-06-15", {debit("4000", "10", "R1", invoice), credit("1300", "10")}));
    if (!c.found) {
      EXPECT_TRUE(warnings.empty()) << c.other_date;
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << c.other_date;
    EXPECT_EQ(json_of(warnings), R"([{"check_name":"duplicate_invoice","severity":"warning",)"
                                 R"("message_key":"check.duplicate_invoice.match","params":{"invoice_ref":")" +
                                     invoice + R"(","relation_id":"R1","matches":[)" + std::to_string(other) + "]}}]");
  }
}

TEST_F(DuplicateInvoiceTest, PairsAreDistinctAndInLineOrder) {
  const std::int64_t a = earlier("2024-01-01", "R1", "A");
  const std::int64_t b = earlier("2024-01-02", "R1", "B");
  earlier("2024-01-03", "R2", "A");         // the same reference of another relation
  earlier("2024-01-04", "R1", "A", "default");  // another company
  // Six lines give two pairs, B and then A, in the order they first occur. The second B is folded
  // into the first, and lines with an empty reference or without a relation are skipped.
  const auto warnings = post_and_run(
      check, make_booking("acme", "2024-03-01",
                          {debit("4000", "5", "R1", "B"), debit("4000", "5", "R1", "A"), debit("4000", "5", "R1", "B"),
                           debit("4000", "5", "R1", ""), debit("4000", "5", std::nullopt, "A"), credit("1300", "15")}));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].params[0].second, ParamValue(std::string("B")));
  EXPECT_EQ(warnings[0].params[2].second, ParamValue(std::vector<std::int64_t>{b}));
  EXPECT_EQ(warnings[1].params[0].second, ParamValue(std::string("A")));
  EXPECT_EQ(warnings[1].params[2].second, ParamValue(std::vector<std::int64_t>{a}));
}

TEST_F(DuplicateInvoiceTest, ItsOwnRowNeverCountsAndTheEarliestFiveAreListed) {
  EXPECT_TRUE(post_and_run(check, make_booking("acme", "2024-03-01", {debit("4000", "5", "R1", "F-1"),
                                                                     credit("1300", "5")}))
                  .empty());
  // Booked latest first, so that neither the order of booking nor that of an index is the answer.
  std::vector<std::int64_t> earliest(6);
  for (int i = 5; i >= 0; --i) earliest[i] = earlier("2024-02-0" + std::to_string(i + 1), "R1", "F-1");
  // The booking posted at the top is still stored and carries the same pair, so seven other rows
  // match. The five earliest by date leave out 6 February, dropped here, and 1 March.
  earliest.pop_back();
  const auto tx = make_booking("acme", "2024-03-01", {debit("4000", "5", "R1", "F-1"), credit("1300", "5")});
  const std::int64_t id = store(tx);
  const auto warnings = check.run(CheckContext{id, storage(), "acme", tx});
  ASSERT_EQ(warnings.size(), 1u);
  const auto& matches = std::get<std::vector<std::int64_t>>(warnings[0].params[2].second);
  EXPECT_EQ(matches, earliest);
}

TEST_F(DuplicateInvoiceTest, AFailingQueryFindsNothing) {
  earlier("2024-01-01", "R1", "F-1");
  const auto tx = make_booking("acme", "2024-03-01", {debit("4000", "5", "R1", "F-1"), credit("1300", "5")});
  // A broken database answers nothing rather than failing the booking.
  storage::execute(*storage().acquire(), "ALTER TABLE transaction_lines RENAME COLUMN invoice_ref TO gone");
  // The booking of 1 January is a match while the column exists, so an empty answer shows that the
  // failed query was swallowed. There is no id to leave out, as this booking was not stored.
  EXPECT_TRUE(check.run(CheckContext{std::nullopt, storage(), "acme", tx}).empty());
}

}  // namespace
}  // namespace brevanto::checks
