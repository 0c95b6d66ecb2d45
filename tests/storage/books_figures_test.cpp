// Figures derived from the books are kept until the books change: a write to one of their tables
// (committed, rolled back, or still open on the writing connection) makes a kept figure stale;
// writes elsewhere do not.

#include <gtest/gtest.h>

#include "storage/books_figures.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using testing::TestDb;

class BooksFigures : public ::testing::Test {
 protected:
  BooksFigures() { testing::add_test_companies(db.storage); }

  // Keeps a figure under the current generation, runs change, and tells whether it is still found.
  bool kept_after(const std::function<void(const SqliteStorage&)>& change) const {
    keep_books_figure(db.storage, "figure", 42, books_generation(db.storage));
    EXPECT_EQ(find_books_figure(db.storage, "figure", books_generation(db.storage)), 42);
    change(db.storage);
    return find_books_figure(db.storage, "figure", books_generation(db.storage)).has_value();
  }

  TestDb db;
};

TEST_F(BooksFigures, AWriteToTheBooksMakesAKeptFigureStale) {
  auto sql = [](std::string text) {
    return [text](const SqliteStorage& s) { execute(*s.acquire(), text); };
  };
  const struct {
    const char* name;
    std::function<void(const SqliteStorage&)> change;
  } cases[] = {
      {"an account", sql("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                         "VALUES ('acme', '8000', 'Omzet', 'ProfitLoss')")},
      {"a booking", sql("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                        "fiscal_year, date) VALUES ('acme', 1, 'M', 'x', 1, 2025, '2025-01-01')")},
      {"a line", sql("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                     "effective_date, description, amount, debit_credit) "
                     "VALUES ('acme', 1, 1, '8000', '2025-01-01', 'x', '5', 'Debit')")},
      {"a changed line", sql("UPDATE transaction_lines SET amount = '6' WHERE company_id = 'acme'")},
      {"a VAT code", sql("INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'H', 'Hoog', '21')")},
      {"a filed quarter", sql("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
                              "VALUES ('acme', 2025, 'quarter', 1)")},
      {"a dismissal", sql("INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type, dismissed_at) "
                          "VALUES ('acme', 1, 'amount_outlier', '2025-01-01 00:00:00')")},
      {"a removed dismissal", sql("DELETE FROM anomaly_dismissals WHERE company_id = 'acme'")},
      {"a write rolled back", [](const SqliteStorage& s) {
         DbTransaction tx = s.begin();
         execute(tx.conn(), "INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'L', 'Laag', '9')");
       }},
  };
  for (const auto& c : cases) EXPECT_FALSE(kept_after(c.change)) << c.name;
}

TEST_F(BooksFigures, OtherWritesKeepIt) {
  EXPECT_TRUE(kept_after([](const SqliteStorage& s) { set_setting(*s.acquire(), "acme", "company_name", "Acme"); }));
  EXPECT_TRUE(kept_after([](const SqliteStorage& s) {
    execute(*s.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                          "VALUES ('acme', 'V', 'Verkoop', 'Sales')");
  }));
  EXPECT_TRUE(kept_after([](const SqliteStorage&) {}));
}

TEST_F(BooksFigures, AFigureReadInsideAnOpenChangeIsNotKept) {
  DbTransaction tx = db.storage.begin();
  execute(tx.conn(), "INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'H', 'Hoog', '21')");
  const std::uint64_t generation = books_generation(db.storage);
  keep_books_figure(db.storage, "open", 7, generation);  // read on the writing connection, uncommitted
  EXPECT_FALSE(find_books_figure(db.storage, "open", generation));
  tx.commit();
  keep_books_figure(db.storage, "later", 8, books_generation(db.storage));
  EXPECT_EQ(find_books_figure(db.storage, "later", books_generation(db.storage)), 8);
  EXPECT_FALSE(find_books_figure(db.storage, "later", generation));  // an older generation is no match
}

}  // namespace
}  // namespace brevanto::storage
