// The custom report counts cents as integers all the way: a booking of 123,456,789,012,345.67,
// beyond what a floating-point number holds to the cent, shows in every report to the cent the
// trial balance shows, whether the report adds up the totals kept per month or the lines
// themselves, in the fixtures' company and in one made at run time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

const std::string kLarge = "123456789012345.67";

class CustomReportCents : public JournalsStack {
 protected:
  CustomReportCents() {
    add_accounts({"1100", "8000"});
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"1100", "8000"});
  }
};

TEST_F(CustomReportCents, ACentAtTenToTheFourteenthIsTheTrialBalancesCent) {
  struct Case {
    const char* name;
    std::string config;
    std::string code;  // the row of the debit line
    std::size_t cell;
  };
  const std::string year = R"("filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"}})";
  const std::vector<Case> cases = {
      {"by account over whole months (the kept totals)",
       R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_total",)" + year + "}", "1100", 0},
      {"by month", R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
                   R"("measure":"debit_minus_credit",)" + year + "}", "1100", 2},
      {"by account over some days (the lines)",
       R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_total",)"
       R"("filter":{"date_range":{"from":"2024-03-02","to":"2024-03-30"}}})", "1100", 0},
      {"by journal (the lines)",
       R"({"rows":{"type":"journal"},"columns":{"type":"total"},"measure":"credit_total",)" + year + "}", "MEMO", 0},
  };
  for (const std::string company : {"acme", "klant"}) {
    Json entry = booking("2024-03-05", {{"1100", "Debit", kLarge}, {"8000", "Credit", kLarge}});
    entry["company_id"] = company;
    ASSERT_EQ(body_of(book(entry, "company_id=" + company + "&force=true")).value("status", ""), "created");
    const HttpResponse trial = get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=2024");
    ASSERT_EQ(trial.status, 200) << trial.body;
    ASSERT_EQ(body_of(trial)["total_debit"], kLarge) << trial.body;
    for (const Case& c : cases) {
      SCOPED_TRACE(company + ": " + c.name);
      const HttpResponse reply = send("POST", "/api/v1/custom-reports/preview?company_id=" + company,
                                      {{"config", Json::parse(c.config)}});
      ASSERT_EQ(reply.status, 200) << reply.body;
      const Json report = body_of(reply);
      std::string cell;
      for (const Json& row : report["rows"]) {
        if (row["code"] == c.code) cell = row["cells"][c.cell];
      }
      EXPECT_EQ(cell, body_of(trial)["total_debit"]) << reply.body;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
