#include "checks/checks/outlier_amount.h"

#include <gtest/gtest.h>

#include "checks_fixture.h"

namespace brevanto::checks {
namespace {

using testing::credit;
using testing::debit;
using testing::make_booking;

class OutlierAmountTest : public ChecksTest {
 protected:
  void history(const std::vector<std::string>& amounts, const std::string& account = "4000",
               const std::string& relation = "R1") {
    int day = 1;
    for (const std::string& amount : amounts) {
      store(make_booking("acme", "2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day),
                         {debit(account, amount, relation), credit("1300", amount)}));
      ++day;
    }
  }
  std::vector<Warning> run(const std::string& amount) {
    return post_and_run(check, make_booking("acme", "2024-06-01", {debit("4000", amount, "R1"), credit("1300", amount)}));
  }
  OutlierAmountCheck check;
};

TEST_F(OutlierAmountTest, TenTimesTheMedianEitherWay) {
  history({"120", "100", "130", "110", "100"});
  struct Case {
    const char* amount;
    const char* expected;
  };
  const Case cases[] = {
      {"1100",
       R"([{"check_name":"outlier_amount","severity":"warning","message_key":"check.outlier_amount.too_high",)"
       R"("params":{"account_id":"4000","relation_id":"R1","amount":"1100","median":"110","samples":5,)"
       R"("suggested_amount":"110"}}])"},
      {"1099.99", "[]"},
      {"11",
       R"([{"check_name":"outlier_amount","severity":"warning","message_key":"check.outlier_amount.too_low",)"
       R"("params":{"account_id":"4000","relation_id":"R1","amount":"11","median":"110","samples":5,)"
       R"("suggested_amount":"110"}}])"},
      {"11.01", "[]"},
      {"1234.56", R"("amount":"1234.56","median":"110","samples":5,"suggested_amount":"123.46")"},
      {"0", "[]"},
  };
  for (const Case& c : cases) {
    const std::string text = json_of(run(c.amount));
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.amount << ": " << text;
  }
}

TEST_F(OutlierAmountTest, SamplesThatCount) {
  history({"100", "100", "100", "100"});
  EXPECT_TRUE(run("5000").empty());  // four samples
  // Not samples: the other side, another account, another relation, the booking's own day,
  // more than a year back, zero and unreadable amounts.
  store(make_booking("acme", "2024-05-20", {credit("4000", "100", "R1"), debit("1300", "100")}));
  history({"100"}, "8000");
  history({"100"}, "4000", "R2");
  store(make_booking("acme", "2024-06-01", {debit("4000", "100", "R1"), credit("1300", "100")}));
  store(make_booking("acme", "2023-06-01", {debit("4000", "100", "R1"), credit("1300", "100")}));
  store(make_booking("acme", "2024-05-21", {debit("4000", "0", "R1"), credit("1300", "0")}));
  storage::execute(*storage().acquire(),
                   "UPDATE transaction_lines SET amount = 'tien' WHERE account_id = '4000' AND relation_id = 'R2'");
  EXPECT_TRUE(run("5000").empty());
  store(make_booking("acme", "2023-06-02", {debit("4000", "100", "R1"), credit("1300", "100")}));  // 365 days back
  EXPECT_EQ(keys_of(run("5000")), (std::vector<std::string>{"check.outlier_amount.too_high"}));
}

TEST_F(OutlierAmountTest, EvenCountTakesTheUpperMiddleAndEachLineCounts) {
  history({"60", "10", "50", "20", "40", "30"});
  const auto warnings = post_and_run(
      check, make_booking("acme", "2024-06-01",
                          {debit("4000", "400", "R1"), debit("4000", "399.99", "R1"), debit("4000", "4", "R1"),
                           debit("4000", "4", std::nullopt), credit("1300", "807.99")}));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(json_of({warnings[0]}).find(R"("median":"40","samples":6,"suggested_amount":"40")"), std::string::npos);
  EXPECT_EQ(warnings[1].message_key, "check.outlier_amount.too_low");
}

}  // namespace
}  // namespace brevanto::checks
