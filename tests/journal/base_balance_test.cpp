// Foreign-currency bookings whose base amounts balance, and pages that keep one order.

#include <gtest/gtest.h>

#include <set>

#include "core/error.h"
#include "journal/booking.h"
#include "journal/store.h"
#include "ledger/store.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::Decimal;
using core::DebitCredit;

// Books USD transactions through the booking road with a base amount per line that is either sent
// or left to be worked out, and reads the stored lines back. The helper turns a short list of
// sides and amounts into a transaction, and the fixture books it past the duplicate check. The
// tests pin where rounding leftovers land, that sent base amounts which do not balance are
// refused, and that paging over rows with equal dates neither repeats nor drops one.
struct Line {
  DebitCredit side;
  const char* amount;
  std::optional<const char*> base = std::nullopt;
};

// Debit lines go to 1300 and credit lines to 8000, so only the side has to be given. A null rate
// leaves exchange_rate unset, which makes the booking look the rate up; a line without a base
// leaves base_amount unset, to be worked out while booking.
core::Transaction foreign_booking(const char* rate, const std::vector<Line>& lines, const char* date = "2024-03-15") {
  core::Transaction tx;
  tx.company_id = "acme";
  tx.journal_id = "MEMO";
  tx.description = "factuur";
  tx.date = *core::try_parse_date(date);
  tx.fiscal_year = static_cast<std::int32_t>(tx.date.year());
  tx.period_number = static_cast<std::uint8_t>(tx.date.month());
  tx.currency = "USD";
  if (rate != nullptr) tx.exchange_rate = Decimal::parse(rate);
  std::int64_t nr = 0;
  for (const Line& wanted : lines) {
    core::TransactionLine line;
    line.line_nr = ++nr;
    line.account_id = wanted.side == DebitCredit::Debit ? "1300" : "8000";
    line.effective_date = tx.date;
    line.description = "regel";
    line.amount = Decimal::parse(wanted.amount);
    line.debit_credit = wanted.side;
    if (wanted.base) line.base_amount = Decimal::parse(*wanted.base);
    tx.lines.push_back(line);
  }
  return tx;
}

class BaseBalanceTest : public ::testing::Test {
 protected:
  BaseBalanceTest() {
    testing::add_test_companies(db.storage);
    testing::add_chart(db.storage, "acme", {"1300", "8000"}, {"MEMO"});
  }

  // Forced because the cases share a date and could pass for duplicates; std::get would then throw
  // on the warning instead of giving an id.
  std::int64_t book_forced(core::Transaction tx) {
    return std::get<Booked>(book(db.storage, std::move(tx), /*force=*/true)).id;
  }
  // Relies on each stored line having a base amount, including those booked without one; the order
  // is that of the stored lines.
  std::vector<std::string> stored_bases(std::int64_t id) {
    std::vector<std::string> bases;
    const auto stored = get_transaction(db.storage, "acme", id);
    for (const auto& line : stored->lines) bases.push_back(line.base_amount->to_string());
    return bases;
  }

  testing::TestDb db;
};

TEST_F(BaseBalanceTest, RoundingLeftoversGoToTheLargestLineOfTheShortSide) {
  // EUR per USD stored only the other way round: 1 / 1.08 = 0.92592593.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('EUR', 'USD', '1.08', "
                   "'2024-01-01')");
  const DebitCredit D = DebitCredit::Debit;
  const DebitCredit C = DebitCredit::Credit;
  // First case: 33.33 * 0.9137 rounds to 30.45 and 33.34 to 30.46, so the credits make 91.36
  // against 91.37, and the missing cent lifts the 33.34 line to 30.47. When lines tie for largest,
  // the first takes the leftover: 0.07 * 0.92592593 gives 0.06 three times against 0.19, so the
  // first becomes 0.07. In the fourth case 0.045 rounds to 0.04 and each 0.015 to 0.02, so the
  // debit gains two cents.
  const struct {
    const char* name;
    const char* rate;  // nullptr: the stored reverse pair
    std::vector<Line> lines;
    std::vector<const char*> bases;
  } cases[] = {
      {"three-way split", "0.9137", {{D, "100.00"}, {C, "33.33"}, {C, "33.33"}, {C, "33.34"}},
       {"91.37", "30.45", "30.45", "30.47"}},
      {"reverse pair with many decimals", nullptr, {{D, "0.07"}, {D, "0.07"}, {D, "0.07"}, {C, "0.21"}},
       {"0.07", "0.06", "0.06", "0.19"}},
      {"half-cent ties round to even", "0.5", {{D, "0.01"}, {D, "0.01"}, {C, "0.02"}}, {"0.01", "0.00", "0.01"}},
      {"credit side long by two cents", "1.5", {{D, "0.03"}, {C, "0.01"}, {C, "0.01"}, {C, "0.01"}},
       {"0.06", "0.02", "0.02", "0.02"}},
      {"already balanced", "0.9", {{D, "10.00"}, {C, "10.00"}}, {"9.00", "9.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t id = book_forced(foreign_booking(c.rate, c.lines));
    EXPECT_EQ(stored_bases(id), std::vector<std::string>(c.bases.begin(), c.bases.end()));
  }
  // The ledger must balance over the five bookings together: 91.37 + 0.19 + 0.01 + 0.06 + 9.00 =
  // 100.63 on both sides. The positive check keeps an empty result from passing as 0 = 0.
  Decimal debit;
  Decimal credit;
  for (const ledger::AccountTotals& t : ledger::year_totals(db.storage, "acme", 2024)) {
    debit += t.debit;
    credit += t.credit;
  }
  EXPECT_EQ(debit, credit);
  EXPECT_TRUE(debit.is_positive());
}

// Both sides are 100.00 in USD, so the refusal can only come from the base amounts. A sent base is
// not topped up by a cent the way a computed one is.
TEST_F(BaseBalanceTest, BaseAmountsSentThatDoNotBalanceAreRefused) {
  const auto unbalanced = foreign_booking(
      "0.9137", {{DebitCredit::Debit, "100.00", "91.37"}, {DebitCredit::Credit, "100.00", "91.36"}});
  try {
    book_forced(unbalanced);
    ADD_FAILURE() << "booked";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::NotBalanced);
    EXPECT_EQ(e.display(), "Transaction not balanced: debit 91.37 != credit 91.36");
  }
  EXPECT_EQ(storage::query_int(*db.storage.acquire(), "SELECT COUNT(*) FROM transactions"), 0);
}

// Ten bookings share each of three dates, and one row per page puts page breaks inside the ties.
// Without a fixed order among equal dates a row could come twice and push another out.
TEST(Paging, RowsThatTieOnTheSortColumnComeExactlyOnceInEitherDirection) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  for (int i = 0; i < 30; ++i) {
    core::Transaction tx = foreign_booking("1", {{DebitCredit::Debit, "1.00"}, {DebitCredit::Credit, "1.00"}},
                                           i % 3 == 0 ? "2024-03-01" : i % 3 == 1 ? "2024-03-02" : "2024-03-03");
    tx.currency.reset();
    create_transaction(db.storage, tx, nullptr);
  }
  for (const char* direction : {"asc", "desc"}) {
    SCOPED_TRACE(direction);
    std::vector<std::int64_t> seen;
    core::ListParams params;
    params.sort_by = "date";
    params.sort_dir = direction;
    params.per_page = 1;
    for (params.page = 1; params.page <= 30; ++params.page) {
      const auto page = list_transactions(db.storage, "acme", {}, params);
      ASSERT_EQ(page.items.size(), 1u);
      seen.push_back(page.items.front().id);
    }
    // Thirty pages of one row with thirty different ids means each booking came exactly once.
    EXPECT_EQ(std::set<std::int64_t>(seen.begin(), seen.end()).size(), 30u);
  }
}

}  // namespace
}  // namespace brevanto::journal
