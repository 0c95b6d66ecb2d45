// The aging report over HTTP: each line of a relation on the debtor (or creditor) accounts
// aged by its booking's date on today's local date, in four buckets.

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace brevanto::testing
