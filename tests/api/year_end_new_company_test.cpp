// Closing the year of a company made at run time: its creator books the year and closes it
// there at once; the result goes to equity and the next year opens.

#include <gtest/gtest.h>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class YearEndNewCompany : public JournalsStack {
 protected:
  YearEndNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    for (const char* id : {"4000", "8000", "99998"}) add_account_as_boss(client(), "klant", id, "ProfitLoss");
    for (const char* id : {"1000", "99997"}) add_account_as_boss(client(), "klant", id, "Balance");
  }
};

TEST_F(YearEndNewCompany, ItsCreatorClosesTheYearThere) {
  Json entry =
      booking("2024-05-01", {{"8000", "Credit", "1000.00"}, {"4000", "Debit", "750.00"}, {"1000", "Debit", "250.00"}});
  entry["company_id"] = "klant";
  const HttpResponse booked = book(entry, "company_id=klant");
  ASSERT_EQ(body_of(booked).value("status", ""), "created") << booked.body;

  const HttpResponse closed = client().send("POST", "/api/v1/yearend/2024/close?company_id=klant", as("boss"));
  ASSERT_EQ(closed.status, 200) << closed.body;
  const Json answer = body_of(closed);
  EXPECT_EQ(answer.value("status", ""), "closed");
  EXPECT_EQ(answer.value("net_result", ""), "250.00");
  EXPECT_TRUE(answer.value("opening_balance_generated", false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant' AND fiscal_year = 2025 AND "
                  "period_number = 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'klant' AND fiscal_year = 2025"), 12);
}

}  // namespace
}  // namespace brevanto::testing
