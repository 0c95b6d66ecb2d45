// The aging report over HTTP: each line of a relation on the debtor (or creditor) accounts
// aged by its booking's date on today's local date, in four buckets.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Acme's 2025 lines on the debtor account 1300, dated days before today:
//   D30 .. D91  a debit of 100.00 each, aged at the bucket limits; DT the same dated tomorrow
//   C1  invoiced 1000.00 45 days ago, paid 400.00 ten days ago: open 600.00
//   P1  invoiced 1000.00 100 days ago, paid in full yesterday: not listed
//   U1  a dollar invoice of 110.00 whose base amount is 100.00, 5 days ago
// and on the creditor account 1600: S1 a credit of 250.00 70 days ago.
class Aging : public Reports {
 protected:
  Aging() {
    for (const char* id : {"1100", "1300", "1600"}) account("acme", id, "Balans", core::AccountType::Balance);
    for (const char* id : {"4000", "8000"}) account("acme", id, "Resultaat", core::AccountType::ProfitLoss);
    relation("acme", "C1", "Jansen");
    for (const auto& [relation, age] : kLimits) debit(relation, age, "100.00");
    debit("C1", 45, "1000.00");
    book_on("acme", day(10), 2025, 6, {{"1100", 'D', "400.00"}, {"1300", 'C', "400.00", "C1"}});
    debit("P1", 100, "1000.00");
    book_on("acme", day(1), 2025, 6, {{"1100", 'D', "1000.00"}, {"1300", 'C', "1000.00", "P1"}});
    book_on("acme", day(5), 2025, 6,
            {{"1300", 'D', "110.00", "U1", "100.00"}, {"8000", 'C', "110.00", std::nullopt, "100.00"}});
    book_on("acme", day(70), 2025, 4, {{"4000", 'D', "250.00"}, {"1600", 'C', "250.00", "S1"}});
  }

  static constexpr std::pair<const char*, int> kLimits[] = {{"D30", 30}, {"D31", 31}, {"D60", 60}, {"D61", 61},
                                                             {"D90", 90}, {"D91", 91}, {"DT", -1}};

  core::Date day(int days_ago) const { return today.add_days(-days_ago); }
  void debit(const std::string& relation, int days_ago, const std::string& amount) {
    book_on("acme", day(days_ago), 2025, 5, {{"1300", 'D', amount, relation}, {"8000", 'C', amount}});
  }
  // The report's items by relation.
  static std::map<std::string, Json> items_of(const Json& report) {
    std::map<std::string, Json> items;
    for (const Json& item : report["items"]) items[item["relation_id"].get<std::string>()] = item;
    return items;
  }

  core::FixedClock clock{core::Timestamp{std::chrono::sys_days{std::chrono::year{2025} / 6 / 15}} + 12h};
  core::Date today = core::today_local();
};

TEST_F(Aging, EachLineFallsInTheBucketOfItsAge) {
  const Json report = get_json("/api/v1/reports/aging?company_id=acme&fiscal_year=2025");
  EXPECT_EQ(report["type"], "debtors");
  EXPECT_EQ(report["fiscal_year"], 2025);
  EXPECT_EQ(report["date"], today.to_string());
  auto items = items_of(report);
  const std::map<std::string, std::string> bucket_of = {{"D30", "bucket_0_30"},    {"D31", "bucket_31_60"},
                                                        {"D60", "bucket_31_60"},   {"D61", "bucket_61_90"},
                                                        {"D90", "bucket_61_90"},   {"D91", "bucket_90_plus"},
                                                        {"DT", "bucket_0_30"}};
  for (const auto& [relation, bucket] : bucket_of) {
    SCOPED_TRACE(relation);
    ASSERT_TRUE(items.count(relation));
    EXPECT_EQ(items[relation][bucket], "100.00");
    EXPECT_EQ(items[relation]["total"], "100.00");
  }
  const Json partly_paid = {{"relation_id", "C1"},       {"relation_name", "Jansen"}, {"bucket_0_30", "-400.00"},
                            {"bucket_31_60", "1000.00"}, {"bucket_61_90", "0"},       {"bucket_90_plus", "0"},
                            {"total", "600.00"}};
  EXPECT_EQ(items["C1"].dump(), partly_paid.dump());
  EXPECT_EQ(items.count("P1"), 0u) << "paid in full";
  EXPECT_EQ(items["U1"]["bucket_0_30"], "100.00") << "the dollar line counts at its base amount";
  EXPECT_EQ(items.count("S1"), 0u) << "a creditor line";
  // 700.00 at the limits, 600.00 of C1 and 100.00 of U1.
  const Json totals = {{"bucket_0_30", "-100.00"}, {"bucket_31_60", "1200.00"}, {"bucket_61_90", "200.00"},
                       {"bucket_90_plus", "100.00"}, {"total", "1400.00"}};
  EXPECT_EQ(report["totals"].dump(), totals.dump());
  EXPECT_EQ(items.size(), 9u);
}

TEST_F(Aging, TheTypeChoosesTheSide) {
  struct Case {
    std::string type;
    std::vector<std::string> relations;
  };
  const Case cases[] = {{"creditors", {"S1"}}, {"Creditors", {"C1", "D30", "D31", "D60", "D61", "D90", "D91", "DT", "U1"}}};
  for (const Case& c : cases) {
    const Json report = get_json("/api/v1/reports/aging?company_id=acme&fiscal_year=2025&type=" + c.type);
    EXPECT_EQ(report["type"], c.type);
    std::vector<std::string> relations;
    for (const Json& item : report["items"]) relations.push_back(item["relation_id"]);
    EXPECT_EQ(relations, c.relations) << c.type;
  }
  const Json creditors = get_json("/api/v1/reports/aging?company_id=acme&fiscal_year=2025&type=creditors");
  EXPECT_EQ(creditors["items"][0]["bucket_61_90"], "250.00");
  const Json other_year = get_json("/api/v1/reports/aging?company_id=acme&fiscal_year=2024");
  EXPECT_TRUE(other_year["items"].empty());
  EXPECT_EQ(other_year["totals"]["total"], "0");
}

// The figures as the lines make them, worked out here line by line: per relation of the year's
// posted lines on 1300, each line in the bucket of its age, and the debit and credit totals.
struct FromLines {
  std::map<std::string, Json> aging, debtors;
};

FromLines from_lines(const storage::SqliteStorage& storage, core::Date today) {
  struct Sums {
    core::Decimal buckets[4], total, debit, credit;
  };
  std::map<std::string, Sums> sums;
  storage::query(
      *storage.acquire(),
      "SELECT tl.relation_id, t.date, COALESCE(tl.base_amount, tl.amount), tl.debit_credit FROM transaction_lines tl "
      "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'acme' "
      "AND t.fiscal_year = 2025 AND t.is_posted = 1 AND tl.account_id = '1300' AND tl.relation_id IS NOT NULL",
      [&](const storage::Row& row) {
        Sums& s = sums[std::string(row.view_at(0))];
        const core::Decimal amount = core::Decimal::try_parse(row.view_at(2)).value_or(core::Decimal{});
        const bool debit = row.view_at(3) == "Debit";
        (debit ? s.debit : s.credit) += amount;
        const std::int64_t age = today.days_since_epoch() - core::try_parse_date(row.view_at(1)).value().days_since_epoch();
        s.buckets[age <= 30 ? 0 : age <= 60 ? 1 : age <= 90 ? 2 : 3] += debit ? amount : -amount;
        s.total += debit ? amount : -amount;
      });
  FromLines expected;
  for (const auto& [relation, s] : sums) {
    if (s.total.is_zero()) continue;
    expected.aging[relation] = {{"bucket_0_30", s.buckets[0].to_string()},   {"bucket_31_60", s.buckets[1].to_string()},
                                {"bucket_61_90", s.buckets[2].to_string()},  {"bucket_90_plus", s.buckets[3].to_string()},
                                {"total", s.total.to_string()}};
    expected.debtors[relation] = {{"debit", s.debit.to_string()}, {"credit", s.credit.to_string()},
                                  {"balance", s.total.to_string()}};
  }
  return expected;
}

// A relation with a year of invoices, nearly all paid, some across the buckets' limits, in
// amounts of no, one and two decimals: the reports read its kept totals and its latest lines,
// and their figures are those of the lines; so are those of a relation whose amounts the
// totals cannot hold (three decimals), read from its lines.
TEST_F(Aging, ManySettledInvoicesLeaveTheFiguresOfTheLines) {
  relation("acme", "M1", "Veel BV");
  for (int i = 0; i < 120; ++i) {
    const std::string amount = std::to_string(10 + i) + (i % 3 == 0 ? "" : i % 3 == 1 ? ".5" : ".25");
    const int invoiced = 5 + i * 3 % 160, paid = invoiced - 1 - i % 40;
    debit("M1", invoiced, amount);
    if (i % 11 == 0) continue;  // open
    book_on("acme", day(std::max(paid, 0)), 2025, 6, {{"1100", 'D', amount}, {"1300", 'C', amount, "M1"}});
  }
  debit("M2", 20, "1.005");
  debit("M2", 120, "2.5");
  const FromLines expected = from_lines(db.storage, today);
  ASSERT_EQ(expected.aging.count("M1"), 1u);

  auto aging = items_of(get_json("/api/v1/reports/aging?company_id=acme&fiscal_year=2025"));
  auto debtors = items_of(get_json("/api/v1/reports/debtors?company_id=acme&fiscal_year=2025"));
  EXPECT_EQ(aging.size(), expected.aging.size());
  EXPECT_EQ(debtors.size(), expected.debtors.size());
  for (const auto& [relation, figures] : expected.aging) {
    for (const auto& [member, value] : figures.items()) EXPECT_EQ(aging[relation][member], value) << relation << member;
    for (const auto& [member, value] : expected.debtors.at(relation).items()) {
      EXPECT_EQ(debtors[relation][member], value) << relation << member;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
