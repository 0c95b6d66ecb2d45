// Sales and write-offs of one good racing on real threads, and where the sale's booking and
// its monthly totals land.

#include "margin/sale.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "journal/store.h"
#include "margin/goods.h"
#include "margin/period_totals.h"
#include "support/test_db.h"

namespace brevanto::margin {
namespace {

// Sells and writes off margin goods, partly from several threads at once, and checks that one good
// is taken only once and that the booking and the monthly totals land in the right period. The
// fixture fills a new database with the accounts and the journal a sale needs. good() registers a
// good and sale() builds the request to sell it. run_at_once() starts the racers together and
// hands back their refusals, after which count() and text() read what the tables hold.
class MarginSaleTest : public ::testing::Test {
 protected:
  // The pool waits as long as the server's, so racing writers wait for their turn.
  MarginSaleTest() : db(storage::PoolOptions{}) {
    testing::add_test_companies(db.storage);
    // The sale's accounts with the types its lines need (sales and cost of the good are
    // results), and its journal.
    for (const auto& [account, type] : {std::pair{"13000", "Balance"}, std::pair{"80000", "ProfitLoss"},
                                        std::pair{"15030", "Balance"}, std::pair{"30000", "Balance"},
                                        std::pair{"30100", "ProfitLoss"}}) {
      storage::execute(*db.storage.acquire(),
                       "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                       "VALUES ('acme', ?1, ?1, ?2)",
                       account, type);
    }
    storage::execute(*db.storage.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                                            "VALUES ('acme', 'VERKAE', 'Verkoop marge', 'Sales')");
  }

  std::string good(const std::string& date = "2024-03-01", const std::string& price = "100.00") {
    CreateGoodBody body;
    body.description = "Kast";
    body.purchase_date = date;
    body.purchase_price = price;
    return register_good(db.storage, "acme", body).id;
  }

  static SellGoodBody sale(const std::string& id, const std::string& price, const std::string& date = "2024-03-15") {
    SellGoodBody body;
    body.good_id = id;
    body.sale_date = date;
    body.sale_price = price;
    return body;
  }

  std::int64_t count(const std::string& sql) const { return storage::query_int(*db.storage.acquire(), sql); }
  // Both NULL and no row give an empty string, so a query that must tell NULL apart has to use
  // COALESCE.
  std::string text(const std::string& sql) const {
    std::string out;
    storage::query(*db.storage.acquire(), sql, [&](const storage::Row& row) { out = row.text_at(0).value_or(""); });
    return out;
  }

  testing::TestDb db;
};

// Each racer's outcome: the text of its refusal, or empty when it took the good.
using Race = std::vector<std::function<void()>>;
// Runs each racer on its own thread and returns once all have finished. A DomainError is kept as
// text; any other exception would leave the thread and end the process.
std::vector<std::string> run_at_once(const Race& racers) {
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> outcomes(racers.size());
  std::latch start(static_cast<std::ptrdiff_t>(racers.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < racers.size(); ++i) {
    // i is copied because the loop goes on while the thread runs; the rest can be captured by
    // reference since the joins come before the return.
    threads.emplace_back([&, i] {
      // Holds every thread until the last has arrived, so that the racers really overlap instead
      // of running in the order they were created.
      start.arrive_and_wait();
      try {
        racers[i]();
      } catch (const core::DomainError& e) {
        // A refusal by the rules gives its bare text. Other kinds use display(), so a database
        // failure shows up as a mismatch and is not taken for a refusal.
        outcomes[i] = e.kind() == core::DomainError::Kind::Validation ? e.text() : e.display();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return outcomes;
}

TEST_F(MarginSaleTest, OfEightSalesOfOneGoodAtOnceExactlyOneSells) {
  const std::string id = good();
  Race racers;
  for (int i = 0; i < 8; ++i) {
    // Each racer offers its own price, from 110.00 to 117.00, so the stored price tells whose sale
    // went through.
    racers.push_back([this, id, i] { sell_good(db.storage, "acme", sale(id, std::to_string(110 + i) + ".00")); });
  }
  const std::vector<std::string> outcomes = run_at_once(racers);

  int winner = -1;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].empty()) {
      EXPECT_EQ(winner, -1) << "a second sale succeeded";
      winner = static_cast<int>(i);
    } else {
      EXPECT_EQ(outcomes[i], "Good is not in stock (status: sold)");
    }
  }
  // Stops here without a winner, because the price below would then be worked out from -1.
  ASSERT_NE(winner, -1);
  const std::string price = std::to_string(110 + winner) + ".00";
  EXPECT_EQ(text("SELECT sale_price FROM margin_goods WHERE id = '" + id + "'"), price);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 1);
  EXPECT_EQ(text("SELECT amount FROM transaction_lines WHERE line_nr = 1"), price);
  // Only the winner's price may be in March's total; a losing sale that left its amount behind
  // would raise it.
  EXPECT_EQ(text("SELECT total_sales FROM margin_period_totals WHERE fiscal_year = 2024 AND period_number = 3"), price);
}

TEST_F(MarginSaleTest, ASaleAndAWriteOffAtOnceNeverBothTakeTheGood) {
  for (int round = 0; round < 4; ++round) {
    // A new good for each round, as the one before has been sold or written off.
    const std::string id = good();
    const std::vector<std::string> outcomes =
        run_at_once({[&] { sell_good(db.storage, "acme", sale(id, "121.00")); },
                     [&] { write_off_good(db.storage, "acme", id); }});
    const std::string status = text("SELECT status FROM margin_goods WHERE id = '" + id + "'");
    // Either side may win, so the checks follow the outcome: the loser must name the status the
    // winner set.
    if (outcomes[0].empty()) {
      EXPECT_EQ(status, "sold");
      EXPECT_EQ(outcomes[1], "Good is not in stock (status: sold)");
    } else {
      EXPECT_EQ(status, "written_off");
      EXPECT_EQ(outcomes[0], "Good is not in stock (status: written_off)");
      EXPECT_TRUE(outcomes[1].empty()) << outcomes[1];
      EXPECT_EQ(text("SELECT COALESCE(sale_price, 'none') FROM margin_goods WHERE id = '" + id + "'"), "none");
    }
  }
  // Over all rounds there is one transaction per sold good, so a write-off, or a sale that lost,
  // books none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), count("SELECT COUNT(*) FROM margin_goods WHERE status = 'sold'"));
}

TEST_F(MarginSaleTest, TheBookingTakesTheFiscalPeriodTheTotalsTheCalendarMonth) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO settings (company_id, key, value) VALUES ('acme', 'fiscal_year_start_month', '4')");
  // With the year starting in April, April 2024 is period 1, which makes February 2025 period 11
  // of fiscal year 2024.
  journal::create_fiscal_periods(db.storage, "acme", 2024);
  const std::string id = good("2025-01-20");
  const Sold sold = sell_good(db.storage, "acme", sale(id, "150.00", "2025-02-10"));
  EXPECT_EQ(text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = " +
                 std::to_string(sold.transaction_id)),
            "2024/11");
  // The totals use calendar month 2 of 2025. The margin is the full 150.00 because nothing was
  // bought in February, but the VAT is that on 150.00 less the earlier 100.00: 50.00 - 50.00 /
  // 1.21 = 8.68.
  EXPECT_EQ(text("SELECT total_sales || ' ' || margin || ' ' || vat_on_margin FROM margin_period_totals "
                 "WHERE company_id = 'acme' AND fiscal_year = 2025 AND period_number = 2"),
            "150.00 150.00 8.68");  // January's purchase is set off
}

TEST_F(MarginSaleTest, MonthsTheCalendarLacksAreNotWritten) {
  good("2024-12-05");
  for (const auto& [year, month] : std::vector<std::pair<std::int32_t, std::uint8_t>>{
           {2024, 0}, {2024, 13}, {262142, 12}, {300000, 1}, {-262144, 1}}) {
    // A month or year outside the calendar is passed over without an exception and without a row.
    recompute_margin_period_totals(db.storage, "acme", year, month);
  }
  // Registering the good has not written a totals row either, so the table is still empty here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals"), 0);
  // A valid month does write its row, which shows that the zero above comes from the refused
  // dates.
  recompute_margin_period_totals(db.storage, "acme", 2024, 12);
  EXPECT_EQ(text("SELECT total_purchases FROM margin_period_totals WHERE period_number = 12"), "100.00");
}

}  // namespace
}  // namespace brevanto::margin
