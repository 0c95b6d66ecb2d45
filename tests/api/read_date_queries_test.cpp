// The date queries of reads go through the one date check: a day the calendar lacks, or one
// outside the books' years, is refused with 422 naming the parameter, as every road refuses it.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "reports_fixture.h"

namespace brevanto::testing {
namespace {

TEST_F(Reports, ReadsRefuseADateQueryTheBooksCannotHold) {
  struct Case {
    std::string target;
    std::string key;
    std::string field;
  };
  const Case cases[] = {
      {"/api/v1/reports/trial-balance?fiscal_year=2024&date=%2B10000-01-01", "error.date.out_of_range", "date"},
      {"/api/v1/reports/trial-balance?fiscal_year=2024&date=2026-02-30", "error.date.invalid", "date"},
      {"/api/v1/reports/balance-sheet?fiscal_year=2024&date=-0001-01-01", "error.date.out_of_range", "date"},
      {"/api/v1/reports/profit-loss?fiscal_year=2024&from=2024-13-01", "error.date.invalid", "from"},
      {"/api/v1/reports/profit-loss?fiscal_year=2024&to=morgen", "error.date.invalid", "to"},
      {"/api/v1/reports/annual-accounts?fiscal_year=2024&to=%2B10000-01-01", "error.date.out_of_range", "to"},
      {"/api/v1/margin/goods?date_from=2026-02-30", "error.date.invalid", "date_from"},
      {"/api/v1/time-entries?to=%2B10000-01-01", "error.date.out_of_range", "to"},
      {"/api/v1/vat/rates/effective?vat_code_id=V21&date=2026-02-30", "error.date.invalid", "date"},
      {"/api/v1/currency/convert?amount=10&from=USD&date=%2B10000-01-01", "error.date.out_of_range", "date"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = get(c.target);
    ASSERT_EQ(reply.status, 422) << c.target << ": " << reply.body;
    const Json body = Json::parse(reply.body);
    EXPECT_EQ(body.value("error_key", ""), c.key) << c.target;
    EXPECT_EQ(body["error_params"].value("field", ""), c.field) << c.target;
  }
  // A day the books hold still reads, in the form "%Y-%m-%d".
  const HttpResponse fine = get("/api/v1/reports/trial-balance?fiscal_year=2024&date=2024-12-31");
  ASSERT_EQ(fine.status, 200) << fine.body;
  EXPECT_EQ(Json::parse(fine.body).value("date", ""), "2024-12-31");
}

TEST_F(Reports, TheConversionRefusesAnUnreadableAmountInItsOwnWords) {
  const HttpResponse reply = get("/api/v1/currency/convert?amount=&from=USD");
  ASSERT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(Json::parse(reply.body).value("error", ""), "Invalid amount: Invalid decimal: empty");
}

}  // namespace
}  // namespace brevanto::testing
