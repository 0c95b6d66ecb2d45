// The cents the custom report keeps per account and month are integers all the way: a line of
// 123456789012345.67, beyond what a floating-point number holds to the cent, is kept as
// 12345678901234567 cents by every write of lines, and a start mends totals an older release
// kept through a floating-point number; a second start changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_db.h"

namespace brevanto::storage {
namespace {

constexpr std::string_view kKept =
    "SELECT debit_cents || '/' || credit_cents FROM report_month_totals "
    "WHERE company_id = 'acme' AND month = '2024-03' AND account_id = ?1";

class ReportCents : public ::testing::Test {
 protected:
  ReportCents() {
    testing::add_test_companies(db.storage);
    execute(*db.storage.acquire(),
            "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
            "is_posted) VALUES ('acme', 1, 'MEMO', 'groot', 3, 2024, '2024-03-05', 1)");
  }
  void add_line(int nr, const std::string& account, const std::string& amount, const std::string& side) const {
    execute(*db.storage.acquire(),
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
            "description, amount, debit_credit) VALUES ('acme', 1, ?1, ?2, '2024-03-05', 'r', ?3, ?4)",
            nr, account, amount, side);
  }
  std::string kept(const std::string& account) const {
    std::string out;
    query(*db.storage.acquire(), kKept, [&](const Row& row) { out = row.text_at(0).value_or(""); }, account);
    return out;
  }

  testing::TestDb db;
};

TEST_F(ReportCents, EveryWriteOfLinesKeepsTheExactCents) {
  struct Case {
    const char* amount;
    const char* cents;
  };
  // The largest amounts the books take, halves away from zero, and texts that are no amount.
  const Case cases[] = {
      {"123456789012345.67", "12345678901234567"}, {"-123456789012345.67", "-12345678901234567"},
      {"1000000000000000.00", "100000000000000000"}, {"999999999999999.99", "99999999999999999"},
      {"0.125", "13"}, {"-0.125", "-13"}, {"0.145", "15"}, {"10.004", "1000"}, {"12.5", "1250"},
      {"-.5", "-50"}, {"0250.00", "25000"}, {"tien", "0"},
  };
  int nr = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::string account = "A" + std::to_string(++nr);
    add_line(nr, account, c.amount, "Debit");
    EXPECT_EQ(kept(account), std::string(c.cents) + "/0");
    // A change of the amount, and a move to the other side.
    execute(*db.storage.acquire(),
            "UPDATE transaction_lines SET amount = amount || '0', debit_credit = 'Credit' "
            "WHERE company_id = 'acme' AND transaction_id = 1 AND line_nr = ?1",
            nr);
    EXPECT_EQ(kept(account), std::string("0/") + c.cents);
  }
  execute(*db.storage.acquire(), "DELETE FROM transaction_lines WHERE company_id = 'acme' AND line_nr = 1");
  EXPECT_EQ(kept("A1"), "");
}

TEST_F(ReportCents, AStartMendsTotalsKeptThroughAFloatingPointNumber) {
  add_line(1, "1100", "123456789012345.67", "Debit");
  add_line(2, "8000", "123456789012345.67", "Credit");
  // As an older release kept them: the amount as a floating-point number times 100.
  execute(*db.storage.acquire(),
          "UPDATE report_month_totals SET debit_cents = 12345678901234568 WHERE account_id = '1100'");
  execute(*db.storage.acquire(),
          "UPDATE report_month_totals SET credit_cents = 12345678901234568 WHERE account_id = '8000'");
  ASSERT_NE(testing::report_total_differences(db.storage, "acme"), std::vector<std::string>{});

  execute(*db.storage.acquire(), "DELETE FROM applied_data_fixes WHERE name = '258'");
  ASSERT_TRUE(db.storage.migrate());
  EXPECT_EQ(kept("1100"), "12345678901234567/0");
  EXPECT_EQ(kept("8000"), "0/12345678901234567");
  EXPECT_EQ(testing::report_total_differences(db.storage, "acme"), std::vector<std::string>{});

  execute(*db.storage.acquire(), "DELETE FROM applied_data_fixes WHERE name = '258'");
  ASSERT_TRUE(db.storage.migrate());
  EXPECT_EQ(kept("1100"), "12345678901234567/0");
  // The triggers made again keep later lines too.
  add_line(3, "1100", "0.01", "Debit");
  EXPECT_EQ(kept("1100"), "12345678901234568/0");
}

}  // namespace
}  // namespace brevanto::storage
