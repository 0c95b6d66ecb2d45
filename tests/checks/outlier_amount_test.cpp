#include "checks/checks/outlier_amount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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
       R"("params":{"account_id":"4000","relation_id":"R1","amount":"1100.00","median":"110.00","samples":5,)"
       R"("suggested_amount":"110.00"}}])"},
      {"1099.99", "[]"},
      {"11",
       R"([{"check_name":"outlier_amount","severity":"warning","message_key":"check.outlier_amount.too_low",)"
       R"("params":{"account_id":"4000","relation_id":"R1","amount":"11.00","median":"110.00","samples":5,)"
       R"("suggested_amount":"110.00"}}])"},
      {"11.01", "[]"},
      {"1234.56", R"("amount":"1234.56","median":"110.00","samples":5,"suggested_amount":"123.46")"},
      {"0", "[]"},
  };
  for (const Case& c : cases) {
    const std::string text = json_of(run(c.amount));
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.amount << ": " << text;
  }
}

// A line in another currency has that currency's decimals (those the conversion held it to):
// a yen line's amounts are whole yen, and so is its proposal, rounded halves to even.
TEST_F(OutlierAmountTest, ALineInAnotherCurrencyAnswersInItsDecimals) {
  history({"120", "100", "130", "110", "100"});
  core::Transaction tx = make_booking("acme", "2024-06-01", {debit("4000", "11005", "R1"), credit("1300", "11005")});
  tx.currency = "JPY";
  for (core::TransactionLine& line : tx.lines) line.base_amount = core::Decimal::parse("67.13");
  const std::string text = json_of(post_and_run(check, tx));
  EXPECT_NE(text.find(R"("amount":"11005","median":"110","samples":5,"suggested_amount":"1100")"), std::string::npos)
      << text;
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
  EXPECT_NE(json_of({warnings[0]}).find(R"("median":"40.00","samples":6,"suggested_amount":"40.00")"),
            std::string::npos);
  EXPECT_EQ(warnings[1].message_key, "check.outlier_amount.too_low");
}

// The median as the check read it before, kept here as the model: every earlier amount of the
// (account, relation, side) read row by row as text, the decimals other than zero sorted, the
// one at n / 2; nothing below five samples.
struct Expected {
  core::Decimal median;
  std::int64_t samples;
};

std::optional<Expected> row_by_row_median(const storage::SqliteStorage& storage, const std::string& relation) {
  std::vector<core::Decimal> samples;
  storage::query(
      *storage.acquire(),
      "SELECT l.amount FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id "
      "AND t.id = l.transaction_id WHERE l.company_id = 'acme' AND t.date BETWEEN '2023-06-02' AND '2024-05-31' "
      "AND l.account_id = '4000' AND l.relation_id = ?1 AND l.debit_credit = 'Debit' ORDER BY t.date ASC",
      [&](const storage::Row& row) {
        const auto value = core::Decimal::try_parse(row.text_at(0).value_or(""));
        if (value && !value->is_zero()) samples.push_back(*value);
      },
      relation);
  if (samples.size() < 5) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  return Expected{samples[samples.size() / 2], static_cast<std::int64_t>(samples.size())};
}

// The warnings the check gave before for a line of the amount, from the row-by-row median, with
// every amount in cents (a line of the books' own currency). Of equal samples written differently
// ("12.5", "12.500") either may stand as the median: its text is taken from the warning found,
// once its value is the expected one.
std::vector<Warning> expected_warnings(const std::optional<Expected>& expected, const std::string& relation,
                                       const core::Decimal& amount, const std::vector<Warning>& found) {
  if (!expected) return {};
  const core::Decimal ten(10);
  const auto in_cents = [](const core::Decimal& d) { return d.with_scale(std::max(d.scale(), 2)).to_string(); };
  const char* key = nullptr;
  std::string suggested;
  std::string median;
  std::string line;
  try {
    if (amount >= ten * expected->median) {
      key = "check.outlier_amount.too_high";
      suggested = (amount / ten).with_scale(2).to_string();
    } else if (ten * amount <= expected->median) {
      key = "check.outlier_amount.too_low";
      suggested = (amount * ten).with_scale(2).to_string();
    }
    median = in_cents(expected->median);
    line = in_cents(amount);
  } catch (const core::DecimalOverflow&) {
    return {};
  }
  if (key == nullptr) return {};
  if (found.size() == 1 && found[0].params.size() == 6) {
    const auto* text = std::get_if<std::string>(&found[0].params[3].second);
    if (text && core::Decimal::try_parse(*text) == expected->median) median = *text;
  }
  return {{"outlier_amount", Severity::Warning, key,
           {{"account_id", "4000"},
            {"relation_id", relation},
            {"amount", line},
            {"median", median},
            {"samples", expected->samples},
            {"suggested_amount", suggested}}}};
}

// Whatever the amounts (counts odd and even, equal values in many texts, negative ones, more digits
// than a floating-point number holds, texts that are no decimal), the index gives the warnings the
// rows read one by one gave: for lines of the usual size, of ten times the median and a tenth of
// it, and just short of both.
TEST_F(OutlierAmountTest, TheIndexWarnsAsTheRowsReadOneByOneDid) {
  const std::vector<std::vector<std::string>> cases = {
      {"120", "100", "130", "110", "100"},
      {"60", "10", "50", "20", "40", "30"},
      {"5", "5", "5", "5"},
      {"12.50", "12.5", "12.500", "12.50", "99", "1", "12.5", "12.49", "12.51"},
      {"110", "110.00", "110.0", "109.99", "110.01", "1", "2", "3000"},
      {"-5", "-1", "3", "-2", "8", "-7", "-3"},
      {"123456789012345.1234567890124", "123456789012345.1234567890122", "123456789012345.1234567890123",
       "123456789012345.1234567890121", "123456789012345.12345678901225", "123456789012345.1234567890125"},
      {"100", "tien", "1,5", "1e3", " 7", "+7", "7.", ".7", "0.000", "-0", "--7", "7-", "100", "100", "200"},
      {"100", "tien", "1,5", "100", "100", "200"},
      {"0.00000000000000000000000000001", "7922816251426433759354395033.6", "3", "4", "5", "6"},
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
       "1000", "2000", "3000", "0.01", "0.02", "0.03"},
  };
  int n = 0;
  for (const auto& amounts : cases) {
    const std::string relation = "M" + std::to_string(++n);
    int day = 0;
    for (const std::string& amount : amounts) {
      // Spread over the year before, and set as text afterwards: not every one is a decimal.
      const std::int64_t id =
          store(make_booking("acme", core::Date::from_ymd(2023, 6, 2).add_days(day).to_string(),
                             {debit("4000", "1", relation), credit("1300", "1")}));
      day = (day + 53) % 365;
      storage::execute(*storage().acquire(),
                       "UPDATE transaction_lines SET amount = ?1 WHERE company_id = 'acme' AND transaction_id = ?2 "
                       "AND line_nr = 1",
                       amount, id);
    }
    // Not samples: the same relation on the other side, and on the day of the booking.
    store(make_booking("acme", "2024-05-20", {credit("4000", "9999", relation), debit("1300", "9999")}));
    store(make_booking("acme", "2024-06-01", {debit("4000", "9999", relation), credit("1300", "9999")}));

    const std::optional<Expected> expected = row_by_row_median(storage(), relation);
    std::vector<core::Decimal> lines = {core::Decimal::parse("0.001"), core::Decimal::parse("999999999999999"),
                                        core::Decimal::parse("-3"), core::Decimal(100)};
    if (expected) {
      const core::Decimal cent = core::Decimal::parse("0.01"), m = expected->median;
      for (const core::Decimal& near : {m, m * core::Decimal(10), m / core::Decimal(10)}) {
        lines.push_back(near);
        lines.push_back(near + cent);
        lines.push_back(near - cent);
      }
    }
    for (const core::Decimal& amount : lines) {
      if (amount.is_zero()) continue;
      SCOPED_TRACE(relation + ", a line of " + amount.to_string());
      const auto warnings = post_and_run(
          check, make_booking("acme", "2024-06-01",
                              {debit("4000", amount.to_string(), relation), credit("1300", amount.to_string())}));
      EXPECT_EQ(json_of(warnings), json_of(expected_warnings(expected, relation, amount, warnings)));
    }
  }
}

}  // namespace
}  // namespace brevanto::checks
