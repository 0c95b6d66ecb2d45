#pragma once
// The annual-report layout stack (annual_report_layout_stack.h) with companies as a new user
// makes them: through the companies route, boss in their Admin group, a built-in chart
// applied; and the bookings, closes and reports of such a company.

#include <string>
#include <vector>

#include "access/catalogue.h"
#include "annual_report_layout_stack.h"
#include "core/decimal.h"

namespace brevanto::testing {

class ChartCompaniesStack : public AnnualReportLayoutStack {
 protected:
  // A company made through the route, with boss in its Admin group.
  void new_company(const std::string& id) {
    const HttpResponse reply = send("POST", "/api/v1/companies", {{"id", id}, {"name", "Bedrijf " + id}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Its groups and boss's membership, where the company's creation has not made them.
    access::seed_permissions(db.storage);
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES ('boss', ?1)", id);
    storage::execute(*conn,
                     "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
                     "SELECT ?1, 'boss', id FROM groups WHERE company_id = ?1 AND name = 'Admin'",
                     id);
  }
  void apply_chart(const std::string& company, const std::string& template_id) {
    const HttpResponse reply = send("POST", "/api/v1/coa-templates/apply?company_id=" + company,
                                    {{"template_id", template_id}, {"company_id", company}});
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  // The lowest id of the company's accounts of the type whose category matches (LIKE).
  std::string first_account(const std::string& company, const std::string& category_like,
                            const std::string& type = "ProfitLoss") const {
    return text("SELECT MIN(id) FROM ledger_accounts WHERE company_id = '" + company + "' AND account_type = '" + type +
                "' AND category LIKE '" + category_like + "'")
        .value_or("");
  }
  void book_in(const std::string& company, const std::string& journal, const std::string& date,
               const std::vector<BodyLine>& lines) {
    Json body = booking(date, lines);
    body["company_id"] = company;
    body["journal_id"] = journal;
    book_created(body);
  }
  HttpResponse close_in(const std::string& company, int year) const {
    return client().send("POST", "/api/v1/yearend/" + std::to_string(year) + "/close?company_id=" + company,
                         as("boss"));
  }
  // GET /api/v1/reports/<name> of the year, dated its last day.
  Json report(const std::string& company, const std::string& name, int year) const {
    const HttpResponse reply = get("/api/v1/reports/" + name + "?company_id=" + company + "&fiscal_year=" +
                                   std::to_string(year) + "&date=" + std::to_string(year) + "-12-31");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  static core::Decimal amount(const Json& text) { return core::Decimal::parse(text.get<std::string>()); }
};

}  // namespace brevanto::testing
