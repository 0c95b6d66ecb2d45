// The duplicate search's own index: its plans start from the Debit lines of one account and
// amount in the date window, whatever the statistics say, and the lines' copy of their
// booking's date, which that range reads, follows the booking on every road that writes it.

#include "journal/duplicates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/service.h"
#include "journal/store.h"
#include "support/test_db.h"

namespace brevanto::journal {
namespace {

using core::Date;
using core::DebitCredit;
using core::Decimal;

core::Transaction booking(Date date, Date effective, const char* amount) {
  core::Transaction tx;
  tx.company_id = "acme";
  tx.journal_id = "MEMO";
  tx.description = "huur";
  tx.fiscal_year = static_cast<std::int32_t>(date.year());
  tx.period_number = static_cast<std::uint8_t>(date.month());
  tx.date = date;
  for (const auto& [nr, account, side] : {std::tuple{1, "4000", DebitCredit::Debit}, std::tuple{2, "1000", DebitCredit::Credit}}) {
    core::TransactionLine line;
    line.line_nr = nr;
    line.account_id = account;
    line.effective_date = effective;
    line.description = "regel";
    line.amount = Decimal::parse(amount);
    line.debit_credit = side;
    tx.lines.push_back(std::move(line));
  }
  return tx;
}

class DuplicateSearchTest : public ::testing::Test {
 protected:
  DuplicateSearchTest() {
    testing::add_test_companies(db.storage);
    db.storage.acquire()->exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('acme', '4000', 'Huur', 'ProfitLoss'), ('acme', '1000', 'Kas', 'Balance');"
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEMO', 'Memoriaal', "
        "'Memorial')");
  }

  // The details of the plan, one line per step.
  std::vector<std::string> plan(storage::Connection& conn, std::string_view sql) const {
    std::vector<std::string> steps;
    storage::query(conn, "EXPLAIN QUERY PLAN " + std::string(sql),
                   [&](const storage::Row& row) { steps.push_back(row.text("detail")); });
    return steps;
  }
  // The booking dates the lines of the booking carry.
  std::vector<std::string> line_dates(std::int64_t id) const {
    std::vector<std::string> dates;
    storage::query(
        *db.storage.acquire(), "SELECT tx_date FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = ?1",
        [&](const storage::Row& row) { dates.push_back(row.opt_text("tx_date").value_or("NULL")); }, id);
    return dates;
  }
  std::vector<std::int64_t> candidates(Date date, const char* amount = "250.00") const {
    std::vector<std::int64_t> ids;
    for (const DuplicateCandidate& c : find_duplicate_candidates(db.storage, booking(date, date, amount))) {
      ids.push_back(c.id);
    }
    return ids;
  }

  testing::TestDb db;
};

TEST_F(DuplicateSearchTest, PlansStartFromTheirIndexesWhateverTheStatistics) {
  const auto statements = duplicate_search_statements();
  auto conn = db.storage.acquire();
  for (const bool misleading : {false, true}) {
    SCOPED_TRACE(misleading ? "statistics of small books" : "no statistics");
    if (misleading) {
      // As gathered on small books: the search's index looks useless, a date window of the
      // bookings looks like one booking, and any line index like one line.
      conn->exec(
          "ANALYZE; DELETE FROM sqlite_stat1;"
          "INSERT INTO sqlite_stat1 VALUES "
          "('transaction_lines', 'idx_tl_account', '1000000 1000000 1000000 1000000 1000000 1000000'), "
          "('transaction_lines', 'idx_tl_debit_amount', '1000000 1 1 1'), "
          "('transaction_lines', 'sqlite_autoindex_transaction_lines_1', '1000000 1000000 1000000 1000000'), "
          "('transactions', 'idx_transactions_date', '1000000 1 1');"
          "ANALYZE sqlite_schema");
    }
    const std::vector<std::string> similar = plan(*conn, statements[0]);
    ASSERT_GE(similar.size(), 2u);
    EXPECT_EQ(similar[0],
              "SEARCH l USING INDEX idx_tl_account (company_id=? AND account_id=? AND debit_credit=? AND amount=? AND "
              "tx_date>? AND tx_date<?)");
    EXPECT_NE(similar[1].find("SEARCH t USING INDEX sqlite_autoindex_transactions_1 (company_id=? AND id=?)"),
              std::string::npos)
        << similar[1];
    for (const std::string& step : similar) EXPECT_EQ(step.find("SCAN l"), std::string::npos) << step;
    for (const std::string& step : similar) EXPECT_EQ(step.find("SCAN t"), std::string::npos) << step;

    EXPECT_EQ(plan(*conn, statements[1]), std::vector<std::string>{"SEARCH transaction_lines USING INDEX "
                                                                   "sqlite_autoindex_transaction_lines_1 "
                                                                   "(company_id=? AND transaction_id=?)"});
  }
}

TEST_F(DuplicateSearchTest, LinesCarryTheirBookingsDateOnEveryRoad) {
  const JournalService service(db.storage);
  // A line's own date may lie far from its booking's: the booking's date decides.
  const std::int64_t posted = service.post_transaction(booking(Date::from_ymd(2024, 3, 15), Date::from_ymd(2024, 1, 2), "250.00"));
  EXPECT_EQ(line_dates(posted), (std::vector<std::string>{"2024-03-15", "2024-03-15"}));
  EXPECT_EQ(candidates(Date::from_ymd(2024, 3, 18)), std::vector<std::int64_t>{posted});
  EXPECT_EQ(candidates(Date::from_ymd(2024, 1, 2)), std::vector<std::int64_t>{});

  // A line written without the copy gets it from its booking.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                   "description, amount, debit_credit) VALUES ('acme', ?1, 3, '4000', '2024-01-02', 'los', '0', "
                   "'Debit')",
                   posted);
  EXPECT_EQ(line_dates(posted), (std::vector<std::string>{"2024-03-15", "2024-03-15", "2024-03-15"}));

  // The booking moved by a plain update, then changed through the service: the lines follow.
  storage::execute(*db.storage.acquire(),
                   "UPDATE transactions SET date = '2024-05-01' WHERE company_id = 'acme' AND id = ?1", posted);
  EXPECT_EQ(line_dates(posted), (std::vector<std::string>{"2024-05-01", "2024-05-01", "2024-05-01"}));
  EXPECT_EQ(candidates(Date::from_ymd(2024, 3, 18)), std::vector<std::int64_t>{});
  EXPECT_EQ(candidates(Date::from_ymd(2024, 4, 28)), std::vector<std::int64_t>{posted});

  core::Transaction changed = booking(Date::from_ymd(2024, 6, 10), Date::from_ymd(2024, 6, 1), "250.00");
  changed.id = posted;
  changed.period_number = 6;
  service.update_transaction(changed);
  EXPECT_EQ(line_dates(posted), (std::vector<std::string>{"2024-06-10", "2024-06-10"}));
  EXPECT_EQ(candidates(Date::from_ymd(2024, 6, 7)), std::vector<std::int64_t>{posted});
  // The amount is sought in the form the books store it, however the new booking writes it.
  EXPECT_EQ(candidates(Date::from_ymd(2024, 6, 7), "250.0"), std::vector<std::int64_t>{posted});
}

}  // namespace
}  // namespace brevanto::journal
