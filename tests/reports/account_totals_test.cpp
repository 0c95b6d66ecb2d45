/*
 * Writes bookings straight into the tables and checks the net amounts that the report code loads
 * from them, per account and per account and year. Debits count as positive and credits as
 * negative, and only posted bookings take part. The account filter has two distinct empty forms:
 * no list means all accounts, an empty list means none. A separate test covers the helper that
 * collects text members from JSON values.
 */
#include "reports/account_totals.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_db.h"

namespace brevanto::reports {
namespace {

using core::Decimal;

// One line together with the header data of its booking; entries with the same tx share a booking.
// Amounts are text so that an unreadable one can be stored as well.
struct Line {
  std::int64_t tx;
  std::int32_t year;
  bool posted;
  std::string account;
  std::string side;
  std::string amount;
  std::optional<std::string> base_amount;
};

void add_lines(const storage::SqliteStorage& storage, const std::vector<Line>& lines) {
  auto conn = storage.acquire();
  // Runs on across bookings instead of restarting, so no number repeats within a call.
  int line_nr = 0;
  for (const Line& l : lines) {
    // A later line of the same booking finds the header already there and skips it, so the year
    // and posted flag of the first line count.
    storage::execute(*conn,
                     "INSERT OR IGNORE INTO transactions (company_id, id, journal_id, description, period_number, "
                     "fiscal_year, date, is_posted) VALUES ('acme', ?1, 'MEMO', 't', 1, ?2, '2024-01-01', ?3)",
                     l.tx, l.year, l.posted);
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, base_amount) "
                     "VALUES ('acme', ?1, ?2, ?3, '2024-01-01', 'l', ?4, ?5, ?6)",
                     l.tx, ++line_nr, l.account, l.amount, l.side, l.base_amount);
  }
}

class PerfTotals : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_test_companies(db.storage);
    // Account 1000 nets 100.00 - 30.00 = 70.00 in 2024, and its 5 from 2023 must stay out of that.
    add_lines(db.storage, {
                              {1, 2024, true, "1000", "Debit", "100.00", std::nullopt},
                              {1, 2024, true, "1000", "Credit", "30.00", std::nullopt},
                              {2, 2024, true, "2000", "Credit", "12.50", std::nullopt},
                              {3, 2024, true, "3000", "Debit", "99.00", "80.00"},
                              {4, 2024, true, "4000", "Debit", "not a number", std::nullopt},
                              {5, 2024, false, "5000", "Debit", "70.00", std::nullopt},
                              {6, 2023, true, "1000", "Debit", "5", std::nullopt},
                          });
  }
  testing::TestDb db;
};

TEST_F(PerfTotals, NetPerAccountForOneYear) {
  const auto net = load_net_by_account(db.storage, "acme", 2024, std::nullopt);
  EXPECT_EQ(net.size(), 4u);  // the unposted booking adds no key
  EXPECT_EQ(net.at("1000"), Decimal::parse("70.00"));
  EXPECT_EQ(net.at("2000"), Decimal::parse("-12.50"));
  EXPECT_EQ(net.at("3000"), Decimal::parse("80.00"));  // the base-currency amount
  EXPECT_EQ(net.at("4000"), Decimal{});                // unreadable: zero, key kept
  EXPECT_TRUE(load_net_by_account(db.storage, "default", 2024, std::nullopt).empty());
}

TEST_F(PerfTotals, AccountListsAndYears) {
  // Account 9999 has no lines and gets no key, rather than a key with zero.
  const auto two = load_net_by_account(db.storage, "acme", 2024, std::vector<std::string>{"1000", "2000", "9999"});
  EXPECT_EQ(two.size(), 2u);
  EXPECT_TRUE(load_net_by_account(db.storage, "acme", 2024, std::vector<std::string>{}).empty());

  const auto by_year = load_net_by_account_year(db.storage, "acme", {2023, 2024}, std::vector<std::string>{"1000"});
  ASSERT_EQ(by_year.size(), 2u);
  EXPECT_EQ(by_year.at({"1000", 2023}), Decimal::parse("5"));
  EXPECT_EQ(by_year.at({"1000", 2024}), Decimal::parse("70.00"));
  // The four accounts of 2024 plus account 1000 in 2023.
  EXPECT_EQ(load_net_by_account_year(db.storage, "acme", {2023, 2024}, std::nullopt).size(), 5u);
  EXPECT_TRUE(load_net_by_account_year(db.storage, "acme", {}, std::nullopt).empty());
  EXPECT_TRUE(load_net_by_account_year(db.storage, "acme", {2024}, std::vector<std::string>{}).empty());
}

TEST(CollectTextColumn, KeepsOnlyStringTextMembers) {
  using nlohmann::ordered_json;
  // Only an object whose "text" is a string is kept, even an empty one. The number, the bare
  // string and the object with another key are dropped without an error.
  const std::vector<ordered_json> values = {ordered_json{{"text", "a"}}, ordered_json{{"text", 5}}, ordered_json("b"),
                                            ordered_json{{"other", "c"}}, ordered_json{{"text", ""}}};
  EXPECT_EQ(collect_text_column(values), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace brevanto::reports
